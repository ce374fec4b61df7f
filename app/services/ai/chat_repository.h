#pragma once
// The local chat store: SQLite (Qt's QSQLITE driver) on a connection of its
// own, one table "messages", schema version 1, per device and channel.
// Every call runs at once, in call order, but an open that has to read a
// copy of the store, which waits for the copy made off the caller's thread;
// the awaitable form lets the chat page treat it like the other services.
#include <memory>
#include <stdexcept>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

class QSqlDatabase;

#include "services/ai/chat_message.h"

namespace quenvex::app {

namespace chat_store {
class CopyFolder;
}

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
  // A store that can be read but not written (a read-only folder or file)
  // opens for reading only: its history loads, whole and current as of the
  // open or as of each load, and saves and clears fail. Where SQLite cannot
  // read it beside a writer (no shared memory of its log, nowhere to make
  // it), a private copy of the database and its log is read, taken again
  // while a writer tears it, for at most a few attempts. The copy is made and
  // checked on a worker thread, in bounded memory; the open resumes on the
  // caller's thread. Copies that processes now gone left behind are removed
  // off the caller's thread, and before a copy is made. A close (or the
  // destructor) while the copy is made stops it at its next step and removes
  // it, also when it is done and the open has not yet resumed, as at the
  // program's end, when the open never resumes.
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
  void closeConnection();
  // The message's id, or the first free one of its suffixed forms.
  QString freeId(const QSqlDatabase& database, const QString& id) const;
  class Copying;
  static void takeSnapshot(const QString& path, const QStringList& bases, Copying& copying);

  QString path_;
  QString connectionName_;
  QString writeFailure_;
  // The private folder of the copy being read, removed when it is closed.
  std::unique_ptr<chat_store::CopyFolder> snapshot_;
  // The copy an open makes, shared with the worker making it.
  std::shared_ptr<Copying> copying_;
};

}  // namespace quenvex::app
