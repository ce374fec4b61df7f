#include "services/ai/chat_store_files.h"

#include <array>
#include <stdexcept>

#include <QDir>
#include <QFile>

namespace quenvex::app::chat_store {
namespace {

constexpr std::array<const char*, 3> kCompanionSuffixes = {"-journal", "-wal", "-shm"};

void deleteStoreFile(const QString& path) {
  QFile file(path);
  if (!file.exists() || file.remove() || !QFile::exists(path)) return;
  throw std::runtime_error(QStringLiteral("cannot delete %1: %2").arg(path, file.errorString()).toStdString());
}

}  // namespace

QString databasePath(const QString& dataDir) { return QDir(dataDir).filePath(QString::fromLatin1(kDatabaseName)); }

void deleteDatabase(const QString& dataDir) {
  const QString database = databasePath(dataDir);
  deleteStoreFile(database);
  for (const char* suffix : kCompanionSuffixes) deleteStoreFile(database + QString::fromLatin1(suffix));
}

}  // namespace quenvex::app::chat_store
