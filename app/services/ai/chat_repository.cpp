#include "services/ai/chat_repository.h"

#include <sqlite3.h>

#include <atomic>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>

#include "services/ai/chat_store_files.h"
#include "services/tweaks_service.h"

namespace quenvex::app {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE messages (id TEXT PRIMARY KEY, channel TEXT NOT NULL, sender TEXT NOT NULL, "
    "text TEXT NOT NULL, timestamp INTEGER NOT NULL, is_me INTEGER NOT NULL)";

QString nextConnectionName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("quenvex-chat-%1").arg(counter.fetch_add(1));
}

[[noreturn]] void failStore(const char* what, const QSqlError& error) {
  throw ChatStoreError(std::string(what) + ": " + error.text().toStdString());
}

QSqlQuery preparedQuery(const QSqlDatabase& database, const char* sql) {
  QSqlQuery query(database);
  if (!query.prepare(QString::fromLatin1(sql))) failStore("chat store prepare failed", query.lastError());
  return query;
}

void run(QSqlQuery& query, const char* what) {
  if (!query.exec()) failStore(what, query.lastError());
}

}  // namespace

ChatRepository::ChatRepository(QString dataDir)
    : path_(chat_store::databasePath(dataDir.isEmpty() ? TweaksService::defaultDataDir() : dataDir)) {}

ChatRepository::~ChatRepository() { closeConnection(); }

namespace {

// How a connection reaches the store: to write; to read only, through SQLite
// beside any writer ("mode=ro", which needs the shared-memory file of the
// write-ahead log, or a folder to make it in); or, when neither can be had, a
// private copy of the database and its log, taken whole.
enum class Access { Write, ReadOnly, Snapshot };

// Copies are tried this often while a writer keeps tearing them.
constexpr int kSnapshotAttempts = 8;

// Sets a new database up: write-ahead log, and the table when the file is new.
void prepareDatabase(QSqlDatabase& database) {
  // A write-ahead log keeps a message's save to one short append.
  QSqlQuery journal(database);
  if (!journal.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !journal.exec(QStringLiteral("PRAGMA synchronous = NORMAL"))) {
    failStore("cannot set the chat store's journal", journal.lastError());
  }
  QSqlQuery version(database);
  if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next()) {
    failStore("cannot read the chat store's version", version.lastError());
  }
  if (version.value(0).toInt() == 0) {
    QSqlQuery create(database);
    if (!create.exec(QString::fromLatin1(kCreateTable))) failStore("cannot create the chat table", create.lastError());
    if (!create.exec(QStringLiteral("PRAGMA user_version = %1").arg(ChatRepository::kSchemaVersion))) {
      failStore("cannot set the chat store's version", create.lastError());
    }
  }
}

// SQLite opens a file it may not write for reading only, and says so only here.
bool openedReadOnly(const QSqlDatabase& database) {
  const QVariant handle = database.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
  sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
  return connection != nullptr && sqlite3_db_readonly(connection, "main") == 1;
}

// Reading the version reads the file: the open alone touches nothing.
void checkReadable(QSqlDatabase& database) {
  QSqlQuery version(database);
  if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next()) {
    failStore("cannot read the chat store", version.lastError());
  }
}

// A copy taken while a writer was at work may be torn: it is used only when
// SQLite finds it whole, and then for reading only.
void checkWholeAndKeepUnchanged(QSqlDatabase& database) {
  QSqlQuery check(database);
  if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()) {
    failStore("cannot check the copy of the chat store", check.lastError());
  }
  if (check.value(0).toString() != u"ok" || check.next()) {
    throw ChatStoreError("the copy of the chat store is not whole");
  }
  checkReadable(database);
  if (!check.exec(QStringLiteral("PRAGMA query_only = 1"))) failStore("cannot keep the copy unchanged", check.lastError());
}

// One connection to the store at `path`, set up for `access`; its name.
QString openConnection(const QString& path, Access access) {
  const QString name = nextConnectionName();
  try {
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (access == Access::ReadOnly) {
      database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
      database.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro"));
    } else {
      database.setDatabaseName(path);
    }
    if (!database.open()) failStore("cannot open the chat store", database.lastError());
    if (access == Access::Write && openedReadOnly(database)) throw ChatStoreError("the chat store cannot be written");
    if (access == Access::Write) prepareDatabase(database);
    if (access == Access::ReadOnly) checkReadable(database);
    if (access == Access::Snapshot) checkWholeAndKeepUnchanged(database);
  } catch (...) {
    // A store that failed half way keeps no connection behind.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    throw;
  }
  return name;
}

// A new private folder (mode 0700), in the user's runtime folder when there
// is one, for a copy of the store.
std::unique_ptr<QTemporaryDir> privateFolder() {
  for (const QString& base : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()}) {
    if (base.isEmpty()) continue;
    auto folder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("quenvex-chat-XXXXXX")));
    if (folder->isValid()) return folder;
  }
  throw ChatStoreError("cannot make a private folder for a copy of the chat store");
}

}  // namespace

void ChatRepository::closeConnection() {
  if (connectionName_.isEmpty()) return;
  QSqlDatabase::database(connectionName_, false).close();
  QSqlDatabase::removeDatabase(connectionName_);
  snapshot_.reset();
}

void ChatRepository::openSnapshot() {
  for (int attempt = 1;; ++attempt) {
    std::unique_ptr<QTemporaryDir> folder = privateFolder();
    try {
      if (!chat_store::copyDatabase(path_, folder->path())) throw ChatStoreError("the chat store changed while it was copied");
      connectionName_ = openConnection(chat_store::databasePath(folder->path()), Access::Snapshot);
      snapshot_ = std::move(folder);
      return;
    } catch (const ChatStoreError&) {
      if (attempt == kSnapshotAttempts) throw;
    }
  }
}

QCoro::Task<void> ChatRepository::init() {
  if (isOpen()) co_return;
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
    throw ChatStoreError("cannot create the chat store's folder for " + path_.toStdString());
  }
  try {
    connectionName_ = openConnection(path_, Access::Write);
    co_return;
  } catch (const ChatStoreError& error) {
    writeFailure_ = QString::fromUtf8(error.what());
  }
  // What can be read is still shown.
  try {
    connectionName_ = openConnection(path_, Access::ReadOnly);
    co_return;
  } catch (const ChatStoreError&) {
  }
  try {
    openSnapshot();
    co_return;
  } catch (const ChatStoreError&) {
  }
  const std::string cause = writeFailure_.toStdString();
  writeFailure_.clear();
  throw ChatStoreError(cause);
}

QString ChatRepository::freeId(const QSqlDatabase& database, const QString& id) const {
  QSqlQuery taken = preparedQuery(database, "SELECT 1 FROM messages WHERE id = ?");
  QString candidate = id;
  for (int suffix = 2;; ++suffix) {
    taken.addBindValue(candidate);
    run(taken, "chat store query failed");
    if (!taken.next()) return candidate;
    taken.finish();
    candidate = QStringLiteral("%1#%2").arg(id).arg(suffix);
  }
}

QCoro::Task<QString> ChatRepository::saveMessage(ChatMessage message) {
  if (!isOpen()) co_return QString();
  const QSqlDatabase database = QSqlDatabase::database(connectionName_, false);
  // Ids are "<milliseconds>_<sender>": a sender's second line in the same
  // millisecond must not take the first one's place.
  message.id = freeId(database, message.id);
  QSqlQuery query = preparedQuery(database,
                                  "INSERT INTO messages (id, channel, sender, text, timestamp, is_me) "
                                  "VALUES (?, ?, ?, ?, ?, ?)");
  const QVariantMap row = message.toMap();
  for (const char* column : {"id", "channel", "sender", "text", "timestamp", "is_me"}) {
    query.addBindValue(row.value(QString::fromLatin1(column)));
  }
  run(query, "chat store insert failed");
  co_return message.id;
}

QCoro::Task<QList<ChatMessage>> ChatRepository::loadHistory(QString channel) {
  QList<ChatMessage> history;
  if (!isOpen()) co_return history;
  QSqlQuery query = preparedQuery(QSqlDatabase::database(connectionName_, false),
                                  "SELECT id, channel, sender, text, timestamp, is_me FROM messages "
                                  "WHERE channel = ? ORDER BY timestamp DESC, rowid DESC LIMIT 200");
  query.addBindValue(channel);
  run(query, "chat store query failed");
  // Newest first; rows of one millisecond by the order they were stored in
  // (their rowid), so the history reads as it arrived.
  while (query.next()) {
    const QSqlRecord record = query.record();
    QVariantMap row;
    for (int i = 0; i < record.count(); ++i) row.insert(record.fieldName(i), record.value(i));
    history.prepend(ChatMessage::fromMap(row));
  }
  co_return history;
}

QCoro::Task<void> ChatRepository::clearHistory(QString channel) {
  if (!isOpen()) co_return;
  QSqlQuery query = preparedQuery(QSqlDatabase::database(connectionName_, false), "DELETE FROM messages WHERE channel = ?");
  query.addBindValue(channel);
  run(query, "chat store delete failed");
}

QCoro::Task<void> ChatRepository::close() {
  if (isOpen()) QSqlDatabase::database(connectionName_, false).close();
  // A private copy goes with its connection.
  snapshot_.reset();
  co_return;
}

}  // namespace quenvex::app
