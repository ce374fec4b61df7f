#pragma once
// A chat store that can only be read through a private copy of it, and the
// folder such copies are made in, for the store's tests and the chat page's.
#include <gtest/gtest.h>

#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include "services/ai/chat_message.h"
#include "services/ai/chat_repository.h"
#include "services/ai/chat_store_files.h"
#include "services_test_support.h"

namespace quenvex::app::test {

// Makes `folder` the user's runtime folder, where copies of the store are
// made, while the object lives.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(const QString& folder) : folder_(folder) {
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) before_ = qgetenv("XDG_RUNTIME_DIR");
    QDir().mkpath(folder);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
  }
  ~RuntimeFolder() { before_ ? qputenv("XDG_RUNTIME_DIR", *before_) : qunsetenv("XDG_RUNTIME_DIR"); }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  // The copies' folders in it.
  QStringList copies() const {
    return QDir(folder_).entryList({"quenvex-chat-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  // Turns the event loop until a copy is being made here; false when none
  // came in 60 s.
  bool waitForACopy() const {
    const QDeadlineTimer deadline(60000);
    while (copies().isEmpty() && !deadline.hasExpired()) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
    return !copies().isEmpty();
  }

 private:
  QString folder_;
  std::optional<QByteArray> before_;
};

// A store in `folder` with its newest line in the write-ahead log and no
// shared memory, as a program that ended without closing it leaves it: once
// the folder is read-only, it is read through a private copy. Channel "#c"
// holds a question and its answer; lines in channel "#padding" make the
// store `paddingMiB` MiB larger.
inline void storeLeftWithItsLog(const QString& folder, int paddingMiB = 0) {
  QDir().mkpath(folder);
  const QString live = QDir(folder).filePath("live");
  ChatRepository writer(live);
  runVoid(writer.init());
  const QDateTime at(QDate(2026, 3, 4), QTime(10, 0));
  const QString padding(1 << 19, u'p');  // half a MiB stored
  for (int i = 0; i < 2 * paddingMiB; ++i) {
    runTask(
        writer.saveMessage({QStringLiteral("pad%1").arg(i), "#padding", "assistant", padding, at, false}));
  }
  runTask(writer.saveMessage({"1_me", "#c", "me", "question", at, true}));
  runTask(writer.saveMessage({"2_bot", "#c", "assistant", "answer", at.addSecs(1), false}));
  const QString path = chat_store::databasePath(live);
  ASSERT_TRUE(QFile::copy(path, chat_store::databasePath(folder)) &&
              QFile::copy(path + "-wal", chat_store::databasePath(folder) + "-wal"));
  runVoid(writer.close());
  QDir(live).removeRecursively();
}

}  // namespace quenvex::app::test
