#include "services/ai/chat_repository.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>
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

// Whoever ends first decides what becomes of the copy: the worker hands it
// over, or the repository's close stops the worker and removes the copy,
// made or half made.
class ChatRepository::Copying {
 public:
  // Set at the close: the worker stops at its next step.
  const std::atomic<bool>& stopped() const { return stopped_; }

  // The worker's copy, checked whole; removed at once when the close came first.
  void handOver(std::unique_ptr<chat_store::CopyFolder> folder) {
    const std::lock_guard lock(mutex_);
    if (!stopped_.load()) made_ = std::move(folder);
  }
  // The copy handed over, once the worker has ended.
  std::unique_ptr<chat_store::CopyFolder> take() {
    const std::lock_guard lock(mutex_);
    return std::move(made_);
  }
  void stop() {
    std::unique_ptr<chat_store::CopyFolder> made;  // removed once the lock is let go
    const std::lock_guard lock(mutex_);
    stopped_.store(true);
    made = std::move(made_);
  }

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::unique_ptr<chat_store::CopyFolder> made_;
};

ChatRepository::ChatRepository(QString dataDir)
    : path_(chat_store::databasePath(dataDir.isEmpty() ? TweaksService::defaultDataDir() : dataDir)),
      copying_(std::make_shared<Copying>()) {}

ChatRepository::~ChatRepository() {
  copying_->stop();
  closeConnection();
}

namespace {

// How a connection reaches the store: to write; to read only, through SQLite
// beside any writer ("mode=ro", which needs the shared-memory file of the
// write-ahead log, or a folder to make it in); or, when neither can be had, a
// private copy of the database and its log, taken whole.
enum class Access { Write, ReadOnly, Snapshot };

// Copies are tried this often while a writer keeps tearing them.
constexpr int kSnapshotAttempts = 8;
// The steps of SQLite's machine between two looks at the stop while a copy
// is checked: well under a millisecond of work.
constexpr int kCheckStepsBetweenStops = 10000;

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

// The copy was found whole where it was made: it is read, never changed.
void keepUnchanged(QSqlDatabase& database) {
  checkReadable(database);
  QSqlQuery check(database);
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
    if (access == Access::Snapshot) keepUnchanged(database);
  } catch (...) {
    // A store that failed half way keeps no connection behind.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    throw;
  }
  return name;
}

// Runs `work` on the global thread pool, off the caller's thread; the future
// finishes when it has run and rethrows what it threw.
template <typename Work>
QFuture<void> inBackground(Work work) {
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    try {
      work();
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return done;
}

// SQLite's own check of a copy, on a connection of the worker's own (Qt's
// connections belong to the thread that made them): a copy taken while a
// writer was at work may be torn, and is used only when SQLite finds it
// whole. Closing that connection also folds the copy's log into it.
// A check that reads a large copy is cut short once `stop` is set.
void checkCopy(const QString& path, const std::atomic<bool>& stop) {
  sqlite3* connection = nullptr;
  const auto close = qScopeGuard([&] { sqlite3_close_v2(connection); });
  const auto fail = [&](const char* what) {
    throw ChatStoreError(std::string(what) + ": " + (connection ? sqlite3_errmsg(connection) : "out of memory"));
  };
  if (sqlite3_open_v2(path.toUtf8().constData(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    fail("cannot open the copy of the chat store");
  }
  sqlite3_progress_handler(
      connection, kCheckStepsBetweenStops,
      [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
      const_cast<std::atomic<bool>*>(&stop));
  // The first row of a statement's answer as text; its count of rows.
  const auto answer = [&](const char* sql, QByteArray& first) {
    sqlite3_stmt* statement = nullptr;
    const auto finalize = qScopeGuard([&] { sqlite3_finalize(statement); });
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) fail("cannot check the copy of the chat store");
    int rows = 0;
    for (int step; (step = sqlite3_step(statement)) != SQLITE_DONE; ++rows) {
      if (step != SQLITE_ROW) fail("cannot check the copy of the chat store");
      if (rows == 0) first = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    return rows;
  };
  QByteArray result;
  // A copy thrown away at the close needs no flush to the disk.
  answer("PRAGMA synchronous = OFF", result);
  if (answer("PRAGMA quick_check", result) != 1 || result != "ok") throw ChatStoreError("the copy of the chat store is not whole");
  if (answer("PRAGMA user_version", result) != 1) throw ChatStoreError("cannot read the copy of the chat store");
}

}  // namespace

// Run off the interface thread: a copy and its check read the whole store.
// A copy that fails (or is stopped) goes with its folder.
void ChatRepository::takeSnapshot(const QString& path, const QStringList& bases, Copying& copying) {
  const std::atomic<bool>& stopped = copying.stopped();
  for (int attempt = 1; attempt <= kSnapshotAttempts && !stopped.load(); ++attempt) {
    try {
      auto folder = chat_store::CopyFolder::make(bases);
      if (!chat_store::copyDatabase(path, folder->path(), &stopped))
        throw ChatStoreError("the chat store changed while it was copied");
      checkCopy(chat_store::databasePath(folder->path()), stopped);
      copying.handOver(std::move(folder));
      return;
    } catch (const std::exception&) {
      // Torn by a writer, most likely: the next attempt copies it again.
    }
  }
}

void ChatRepository::closeConnection() {
  if (connectionName_.isEmpty()) return;
  QSqlDatabase::database(connectionName_, false).close();
  QSqlDatabase::removeDatabase(connectionName_);
  snapshot_.reset();
}

QCoro::Task<void> ChatRepository::init() {
  if (isOpen()) co_return;
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
    throw ChatStoreError("cannot create the chat store's folder for " + path_.toStdString());
  }
  // Copies left by processes that ended without removing them go meanwhile,
  // off this thread. (The futures are named: g++ 12 destroys a lambda made
  // inside a co_await expression twice.)
  const QStringList bases = chat_store::copyFolderBases();
  const QFuture<void> swept = inBackground([bases] {
    for (const QString& base : bases) chat_store::removeLeftCopies(base);
  });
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
  // The copies left take the room a new one needs: they go first.
  co_await swept;
  const QFuture<void> copied =
      inBackground([path = path_, bases, copying = copying_] { takeSnapshot(path, bases, *copying); });
  co_await copied;
  if (copying_->stopped().load()) throw ChatStoreError("the chat store was closed while it opened");
  if (auto folder = copying_->take()) {
    try {
      connectionName_ = openConnection(chat_store::databasePath(folder->path()), Access::Snapshot);
      snapshot_ = std::move(folder);
      co_return;
    } catch (const ChatStoreError&) {
    }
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
  copying_->stop();
  if (isOpen()) QSqlDatabase::database(connectionName_, false).close();
  // A private copy goes with its connection.
  snapshot_.reset();
  co_return;
}

}  // namespace quenvex::app
