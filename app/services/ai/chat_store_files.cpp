#include "services/ai/chat_store_files.h"

#include <array>
#include <optional>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quenvex::app::chat_store {
namespace {

constexpr std::array<const char*, 3> kCompanionSuffixes = {"-journal", "-wal", "-shm"};

void deleteStoreFile(const QString& path) {
  QFile file(path);
  if (!file.exists() || file.remove() || !QFile::exists(path)) return;
  throw std::runtime_error(QStringLiteral("cannot delete %1: %2").arg(path, file.errorString()).toStdString());
}

// A file's bytes; nothing when it is not there or cannot be read.
std::optional<QByteArray> contentsOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

QString databasePath(const QString& dataDir) { return QDir(dataDir).filePath(QString::fromLatin1(kDatabaseName)); }

void deleteDatabase(const QString& dataDir) {
  const QString database = databasePath(dataDir);
  deleteStoreFile(database);
  for (const char* suffix : kCompanionSuffixes) deleteStoreFile(database + QString::fromLatin1(suffix));
}

bool copyDatabase(const QString& databasePath, const QString& folder) {
  const QString logPath = databasePath + QStringLiteral("-wal");
  const std::optional<QByteArray> database = contentsOf(databasePath);
  const std::optional<QByteArray> log = contentsOf(logPath);
  // A log that is there but cannot be read would leave the newest lines out.
  if (!database || (!log && QFile::exists(logPath))) return false;
  const auto copyOf = [&](const QString& path) { return QDir(folder).filePath(QFileInfo(path).fileName()); };
  if (!writeFile(copyOf(databasePath), *database) || (log && !writeFile(copyOf(logPath), *log))) return false;
  // Both read again after both were read: a write between the first reading
  // of a byte and its second shows, so a copy torn by a writer is not taken.
  return contentsOf(databasePath) == database && contentsOf(logPath) == log;
}

}  // namespace quenvex::app::chat_store
