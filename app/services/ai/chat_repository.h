#pragma once
// The local chat store: SQLite (Qt's QSQLITE driver) on a connection of its
// own, one table "messages", schema version 1, per device and channel.
// Every call runs at once, in call order; the awaitable form lets the chat
// page treat it like the other services.
#include <QCoroTask>
#include <QList>
#include <QString>

class QSqlDatabase;

#include "services/ai/chat_message.h"

namespace quenvex::app {

// A database error, with the driver's text.
class ChatStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ChatRepository {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr int kHistoryLimit = 200;

  // `dataDir` empty: the application's data folder ($XDG_DATA_HOME/quenvex).
  explicit ChatRepository(QString dataDir = {});
  ~ChatRepository();
  ChatRepository(const ChatRepository&) = delete;
  ChatRepository& operator=(const ChatRepository&) = delete;

  // Opens the database, creating the folder, the file and the table when new.
  // A store that can be read but not written (a read-only folder) opens for
  // reading only: its history loads, and saves and clears fail.
  QCoro::Task<void> init();
  // Inserts the message as a new row and returns the id it is stored under:
  // its own id, or when that is taken (two lines of one sender in the same
  // millisecond) the id with "#2", "#3", ... appended, so no row is ever
  // replaced. Empty, and nothing stored, before init.
  QCoro::Task<QString> saveMessage(ChatMessage message);
  // The newest 200 rows of the channel, oldest first; rows of the same
  // millisecond in the order they were saved. Empty before init.
  QCoro::Task<QList<ChatMessage>> loadHistory(QString channel);
  // Deletes the channel's rows. Nothing before init.
  QCoro::Task<void> clearHistory(QString channel);
  QCoro::Task<void> close();

  const QString& path() const { return path_; }
  // Opened for reading only; why it could not be opened for writing.
  bool isReadOnly() const { return !writeFailure_.isEmpty(); }
  const QString& writeFailure() const { return writeFailure_; }

 private:
  bool isOpen() const { return !connectionName_.isEmpty(); }
  // The message's id, or the first free one of its suffixed forms.
  QString freeId(const QSqlDatabase& database, const QString& id) const;

  QString path_;
  QString connectionName_;
  QString writeFailure_;
};

}  // namespace quenvex::app
