// Chat messages and the SQLite chat store: the schema as created, round
// trips, the history window, ids kept apart, per-channel clearing, a store
// that cannot be opened or written, one that can only be read (also with its
// log but no shared memory, and beside another program writing it), the
// private copy such a store is read through (bounded memory, copies left by
// a killed process), grouping.
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>

#include "ai_test_support.h"
#include "chat_store_copies.h"
#include "services/ai/chat_message.h"
#include "services/ai/chat_repository.h"
#include "services/ai/chat_store_files.h"
#include "testing/peak_memory.h"
#include "testing/read_only_folder.h"

namespace quenvex::app::test {
namespace {

QDateTime at(const char* hms) { return QDateTime(QDate(2026, 3, 4), QTime::fromString(QString::fromLatin1(hms), "hh:mm:ss")); }

ChatMessage line(const QString& id, const QString& channel, const QString& text, QDateTime time, bool isMe = false,
                 const QString& sender = QStringLiteral("assistant")) {
  return {id, channel, isMe ? QStringLiteral("me") : sender, text, std::move(time), isMe};
}

// The texts of the channel's history, oldest first.
QStringList historyTexts(ChatRepository& repository, const QString& channel) {
  QStringList texts;
  for (const ChatMessage& m : runTask(repository.loadHistory(channel))) texts.append(m.text);
  return texts;
}

class ChatStoreTest : public ServicesTest {
 protected:
  QTemporaryDir dir;
};

TEST_F(ChatStoreTest, SchemaVersionOneAndRoundTrip) {
  ChatRepository repository(dir.path());
  EXPECT_TRUE(runTask(repository.saveMessage(line("early", "#c", "before init", at("10:00:00")))).isEmpty());  // ignored before init
  EXPECT_TRUE(runTask(repository.loadHistory("#c")).isEmpty());
  runVoid(repository.init());
  const ChatMessage saved = line("1_me", "#c", QString::fromUtf8("سلام 'quoted' \"x\"; DROP TABLE messages;--"),
                                 QDateTime::fromMSecsSinceEpoch(1'772'000'000'123), true);
  EXPECT_EQ(runTask(repository.saveMessage(saved)), u"1_me");
  const QList<ChatMessage> history = runTask(repository.loadHistory("#c"));
  ASSERT_EQ(history.size(), 1);
  EXPECT_EQ(history[0], saved);
  runVoid(repository.close());

  QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema-check"));
  raw.setDatabaseName(dir.filePath("chat.db"));
  ASSERT_TRUE(raw.open());
  {
    QSqlQuery query(raw);
    ASSERT_TRUE(query.exec("PRAGMA user_version") && query.next());
    EXPECT_EQ(query.value(0).toInt(), 1);
    ASSERT_TRUE(query.exec("SELECT sql FROM sqlite_master WHERE name = 'messages'") && query.next());
    EXPECT_EQ(query.value(0).toString(),
              "CREATE TABLE messages (id TEXT PRIMARY KEY, channel TEXT NOT NULL, sender TEXT NOT NULL, "
              "text TEXT NOT NULL, timestamp INTEGER NOT NULL, is_me INTEGER NOT NULL)");
    ASSERT_TRUE(query.exec("SELECT timestamp, is_me FROM messages") && query.next());
    EXPECT_EQ(query.value(0).toLongLong(), 1'772'000'000'123);
    EXPECT_EQ(query.value(1).toInt(), 1);
    // A row of the wrong type fails the whole history.
    ASSERT_TRUE(query.exec("INSERT INTO messages VALUES ('bad', '#c', 's', 't', 'noon', 0)"));
  }
  raw.close();
  raw = {};
  QSqlDatabase::removeDatabase(QStringLiteral("schema-check"));
  ChatRepository again(dir.path());
  runVoid(again.init());
  EXPECT_TRUE(isFailure<std::invalid_argument>(failureOf(again.loadHistory("#c"))));
}

TEST_F(ChatStoreTest, HistoryWindowTakenIdsAndClearing) {
  ChatRepository repository(dir.path());
  runVoid(repository.init());
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  for (int i = 0; i < 250; ++i) runTask(repository.saveMessage(line(QString::number(i), "#a", "t", start.addSecs(i))));
  for (int i = 0; i < 5; ++i) runTask(repository.saveMessage(line("o" + QString::number(i), "#b", "t", start.addSecs(1000 + i))));
  const QList<ChatMessage> history = runTask(repository.loadHistory("#a"));
  ASSERT_EQ(history.size(), 200);
  EXPECT_EQ(history.first().id, u"50");
  EXPECT_EQ(history.last().id, u"249");

  // A taken id replaces nothing: the new row gets the id with a suffix.
  EXPECT_EQ(runTask(repository.saveMessage(line("100", "#a", "later", start.addSecs(5000), true))), u"100#2");
  const QList<ChatMessage> after = runTask(repository.loadHistory("#a"));
  ASSERT_EQ(after.size(), 200);
  EXPECT_EQ(after.first().id, u"51");
  EXPECT_EQ(after.last().id, u"100#2");
  EXPECT_EQ(after.last().text, u"later");
  EXPECT_TRUE(after.last().isMe);

  runVoid(repository.clearHistory("#a"));
  EXPECT_TRUE(runTask(repository.loadHistory("#a")).isEmpty());
  EXPECT_EQ(runTask(repository.loadHistory("#b")).size(), 5);
}

TEST_F(ChatStoreTest, TheFirstRunResetRemovesTheStore) {
  ChatRepository repository(dir.path());
  runVoid(repository.init());
  runTask(repository.saveMessage(line("x", "#a", "t", at("10:00:00"))));
  runVoid(repository.close());
  ASSERT_TRUE(QFile::exists(chat_store::databasePath(dir.path())));
  chat_store::deleteDatabase(dir.path());
  EXPECT_FALSE(QFile::exists(chat_store::databasePath(dir.path())));
  chat_store::deleteDatabase(dir.path());  // already gone is fine
}

// Runs SQL on the store's file from a connection of its own, as another
// program (or a damaged disk) would change it under the repository.
void onTheFile(const QString& path, const QStringList& statements) {
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
    raw.setDatabaseName(path);
    ASSERT_TRUE(raw.open());
    QSqlQuery query(raw);
    for (const QString& statement : statements) ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("beside"));
}

TEST_F(ChatStoreTest, LinesOfOneMillisecondAreAllKeptInTheOrderStored) {
  // A store an earlier version wrote (same schema, rows with plain ids) keeps loading.
  const QString path = chat_store::databasePath(dir.path());
  onTheFile(path, {"CREATE TABLE messages (id TEXT PRIMARY KEY, channel TEXT NOT NULL, sender TEXT NOT NULL, "
                   "text TEXT NOT NULL, timestamp INTEGER NOT NULL, is_me INTEGER NOT NULL)",
                   "PRAGMA user_version = 1",
                   "INSERT INTO messages VALUES ('1772000000000_me', '#c', 'anna', 'question', 1772000000000, 1)"});
  ChatRepository repository(dir.path());
  runVoid(repository.init());

  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'772'000'000'500);
  const QString id = QStringLiteral("1772000000500_bot");
  QStringList stored;
  for (const char* text : {"one", "two", "three"}) stored.append(runTask(repository.saveMessage(line(id, "#c", text, now, false, "bot"))));
  EXPECT_EQ(stored, (QStringList{id, id + "#2", id + "#3"}));
  // The same id in another channel replaces none of them either.
  EXPECT_EQ(runTask(repository.saveMessage(line(id, "#d", "elsewhere", now, false, "bot"))), id + "#4");

  // Lines of one millisecond come back in the order they were stored, also
  // a reply stored in the same millisecond as the question before it.
  runTask(repository.saveMessage(line("1772000000500_me", "#c", "thanks", now, true)));
  const auto texts = [&](const QString& channel) { return historyTexts(repository, channel); };
  EXPECT_EQ(texts("#c"), (QStringList{"question", "one", "two", "three", "thanks"}));
  EXPECT_EQ(texts("#d"), QStringList{"elsewhere"});
  // The same when the window of 200 ends inside such a millisecond.
  for (int i = 0; i < ChatRepository::kHistoryLimit; ++i) {
    runTask(repository.saveMessage(line(QStringLiteral("late_%1").arg(i), "#e", QString::number(i), now)));
  }
  const QStringList window = texts("#e");
  ASSERT_EQ(window.size(), ChatRepository::kHistoryLimit);
  EXPECT_EQ(window.first(), u"0");
  EXPECT_EQ(window.last(), QString::number(ChatRepository::kHistoryLimit - 1));
  runTask(repository.saveMessage(line("late_last", "#e", "newest", now)));
  EXPECT_EQ(texts("#e").first(), u"1");
  EXPECT_EQ(texts("#e").last(), u"newest");
}

TEST_F(ChatStoreTest, AStoreThatCannotBeOpenedOrWrittenFailsWithItsCause) {
  // A folder that cannot be made (its parent is a file; as root a read-only
  // folder would not stop the store).
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ChatRepository unopenable(dir.filePath("blocker/quenvex"));
  EXPECT_TRUE(isFailure<ChatStoreError>(failureOf(unopenable.init())));
  EXPECT_TRUE(runTask(unopenable.loadHistory("#c")).isEmpty());
  EXPECT_TRUE(runTask(unopenable.saveMessage(line("1_me", "#c", "kept nowhere", at("10:00:00"), true))).isEmpty());
  // A database that is no database.
  QDir(dir.path()).mkpath("folder/chat.db");
  ChatRepository notAFile(dir.filePath("folder"));
  EXPECT_TRUE(isFailure<ChatStoreError>(failureOf(notAFile.init())));

  // A save that fails after a good open reaches the caller with the
  // driver's cause, and no text of the message.
  ChatRepository repository(dir.path());
  runVoid(repository.init());
  runTask(repository.saveMessage(line("1_me", "#c", "kept", at("10:00:00"), true)));
  onTheFile(chat_store::databasePath(dir.path()), {"ALTER TABLE messages RENAME TO elsewhere"});
  const std::exception_ptr failure = failureOf(repository.saveMessage(line("2_me", "#c", "secret words", at("10:00:01"), true)));
  ASSERT_TRUE(isFailure<ChatStoreError>(failure));
  EXPECT_NE(failureText(failure).find("no such table"), std::string::npos) << failureText(failure);
  EXPECT_EQ(failureText(failure).find("secret"), std::string::npos);
  EXPECT_TRUE(isFailure<ChatStoreError>(failureOf(repository.loadHistory("#c"))));

  // Mended, the history is there again.
  onTheFile(chat_store::databasePath(dir.path()), {"ALTER TABLE elsewhere RENAME TO messages"});
  ChatRepository again(dir.path());
  runVoid(again.init());
  const QList<ChatMessage> history = runTask(again.loadHistory("#c"));
  ASSERT_EQ(history.size(), 1);
  EXPECT_EQ(history.first().text, u"kept");
}

// A store in a folder that cannot be written (the write-ahead log cannot be
// made there): its history still loads; saves and clears fail.
TEST_F(ChatStoreTest, AStoreThatCanOnlyBeReadShowsItsHistory) {
  {
    ChatRepository writer(dir.path());
    runVoid(writer.init());
    runTask(writer.saveMessage(line("1_me", "#c", "question", at("10:00:00"), true)));
    runTask(writer.saveMessage(line("2_bot", "#c", "answer", at("10:00:01"))));
    runVoid(writer.close());
  }
  const quenvex::test::ReadOnlyFolder readOnly(dir.path());
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";

  ChatRepository repository(dir.path());
  runVoid(repository.init());
  EXPECT_TRUE(repository.isReadOnly());
  EXPECT_FALSE(repository.writeFailure().isEmpty());
  const auto texts = [&] { return historyTexts(repository, QStringLiteral("#c")); };
  EXPECT_EQ(texts(), (QStringList{"question", "answer"}));
  EXPECT_TRUE(isFailure<ChatStoreError>(failureOf(repository.saveMessage(line("3_me", "#c", "lost", at("10:00:02"), true)))));
  EXPECT_TRUE(isFailure<ChatStoreError>(failureOf(repository.clearHistory("#c"))));
  EXPECT_EQ(texts(), (QStringList{"question", "answer"}));
  runVoid(repository.close());
}

// Another program with the store at `path` open on a connection of its own:
// a Python script given the path, printing a number now and then.
class OtherProgram {
 public:
  OtherProgram(const char* script, const QString& path) {
    process_.start(QStringLiteral(QUENVEX_PYTHON3), {QStringLiteral("-c"), QString::fromLatin1(script), path});
  }
  ~OtherProgram() {
    process_.kill();
    process_.waitForFinished();
  }
  // The last number printed so far.
  int lastNumber() {
    for (int reads = 0; reads < 1000 && process_.waitForReadyRead(0); ++reads) {
    }
    const QList<QByteArray> lines = process_.readAllStandardOutput().trimmed().split('\n');
    if (!lines.last().isEmpty()) last_ = lines.last().toInt();
    return last_;
  }
  // Waits until it has printed a number, which it does with the store open.
  // Its start can take a while on a loaded machine; the bound only ends a hang.
  bool waitForANumber() {
    while (lastNumber() <= 0) {
      if (!process_.waitForReadyRead(60000)) return false;
    }
    return true;
  }
  bool running() const { return process_.state() == QProcess::Running; }
  QByteArray errors() { return process_.readAllStandardError(); }

 private:
  QProcess process_;
  int last_ = 0;
};

// Holds the store open, its log and shared memory there, as another
// instance of this program would.
constexpr const char* kHolder = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("SELECT count(*) FROM messages").fetchall()
print(1, flush=True)
sys.stdin.read()
)py";

// Writes the store line by line as fast as it can, with checkpoints and
// VACUUM; lines 300 older than the newest go. It prints the count of lines
// stored after each one.
constexpr const char* kWriter = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA synchronous = OFF")
first = 1772000000000
i = 0
while True:
    db.execute("INSERT INTO messages VALUES (?, '#c', 'bot', 'line', ?, 0)", (str(i), first + i))
    print(i + 1, flush=True)
    db.execute("DELETE FROM messages WHERE timestamp < ?", (first + i - 300,))
    if i % 7 == 6:
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    if i % 50 == 49:
        db.execute("VACUUM")
    i += 1
)py";

// A store whose files cannot be written while another instance of the
// program holds it open (its log and shared memory there): SQLite opens it
// to read only though asked to write, and that is told at the open.
TEST_F(ChatStoreTest, AStoreWhoseFilesCannotBeWrittenIsReadOnlyFromTheOpen) {
  const QString path = chat_store::databasePath(dir.path());
  std::optional<OtherProgram> other;
  {
    ChatRepository writer(dir.path());
    runVoid(writer.init());
    runTask(writer.saveMessage(line("1_me", "#c", "question", at("10:00:00"), true)));
    runTask(writer.saveMessage(line("2_bot", "#c", "answer", at("10:00:01"))));
    other.emplace(kHolder, path);
    ASSERT_TRUE(other->waitForANumber()) << other->errors().toStdString();
    runVoid(writer.close());
  }
  ASSERT_TRUE(QFile::exists(path + "-wal") && QFile::exists(path + "-shm"));
  std::vector<std::unique_ptr<quenvex::test::ReadOnlyPath>> locks;
  for (const QString& file : {path, path + "-wal", path + "-shm"}) {
    locks.push_back(std::make_unique<quenvex::test::ReadOnlyFile>(file));
    if (!locks.back()->holds()) GTEST_SKIP() << "no way to make a file read-only here";
  }

  ChatRepository repository(dir.path());
  runVoid(repository.init());
  EXPECT_TRUE(repository.isReadOnly());
  EXPECT_FALSE(repository.writeFailure().isEmpty());
  EXPECT_EQ(historyTexts(repository, QStringLiteral("#c")), (QStringList{"question", "answer"}));
  EXPECT_TRUE(isFailure<ChatStoreError>(failureOf(repository.saveMessage(line("3_me", "#c", "lost", at("10:00:02"), true)))));
  runVoid(repository.close());
}

// The newest lines sit in the write-ahead log, its shared memory is gone and
// the folder cannot be written: the history still ends with them.
TEST_F(ChatStoreTest, TheLogsNewestLinesAreReadWithoutItsSharedMemory) {
  QDir(dir.path()).mkpath("live");
  QDir(dir.path()).mkpath("left");
  ChatRepository writer(dir.filePath("live"));
  runVoid(writer.init());
  runTask(writer.saveMessage(line("1_me", "#c", "old", at("10:00:00"), true)));
  const QString live = chat_store::databasePath(dir.filePath("live"));
  onTheFile(live, {"PRAGMA wal_checkpoint(TRUNCATE)"});
  runTask(writer.saveMessage(line("2_bot", "#c", "newest", at("10:00:01"))));
  // What a program that ended without closing the store leaves behind.
  const QString left = chat_store::databasePath(dir.filePath("left"));
  ASSERT_TRUE(QFile::copy(live, left) && QFile::copy(live + "-wal", left + "-wal"));
  runVoid(writer.close());
  const quenvex::test::ReadOnlyFolder readOnly(dir.filePath("left"));
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";

  // What is read is a copy in a folder of this user's alone, gone at the close.
  QDir(dir.path()).mkpath("runtime");
  const std::optional<QByteArray> runtimeBefore =
      qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("runtime")));
  const auto restore = qScopeGuard([&] { runtimeBefore ? qputenv("XDG_RUNTIME_DIR", *runtimeBefore) : qunsetenv("XDG_RUNTIME_DIR"); });
  const auto copies = [&] { return QDir(dir.filePath("runtime")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot); };
  ChatRepository repository(dir.filePath("left"));
  runVoid(repository.init());
  EXPECT_TRUE(repository.isReadOnly());
  EXPECT_EQ(historyTexts(repository, QStringLiteral("#c")), (QStringList{"old", "newest"}));
  EXPECT_TRUE(isFailure<ChatStoreError>(failureOf(repository.saveMessage(line("3_me", "#c", "lost", at("10:00:02"), true)))));
  ASSERT_EQ(copies().size(), 1);
  EXPECT_EQ(copies().first().permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther), 0);
  runVoid(repository.close());
  EXPECT_TRUE(copies().isEmpty());
  EXPECT_EQ(QDir(dir.filePath("left")).entryList(QDir::Files), (QStringList{"chat.db", "chat.db-wal"})) << "the store is left as it was";
}

// The store seen from a folder this program cannot write, without the
// shared memory of its log: the other program's database and log are linked
// there, its shared memory is not. Every history shown is whole and no older
// than the open, or the open fails.
TEST_F(ChatStoreTest, HistoryReadBesideAWriterIsWholeAndCurrent) {
  QDir(dir.path()).mkpath("live");
  QDir(dir.path()).mkpath("seen");
  const QString live = chat_store::databasePath(dir.filePath("live"));
  const QString seen = chat_store::databasePath(dir.filePath("seen"));
  {
    ChatRepository creator(dir.filePath("live"));
    runVoid(creator.init());
    runVoid(creator.close());
  }
  OtherProgram writer(kWriter, live);
  ASSERT_TRUE(writer.waitForANumber()) << writer.errors().toStdString();
  ASSERT_EQ(::link(QFile::encodeName(live).constData(), QFile::encodeName(seen).constData()), 0);
  ASSERT_EQ(::link(QFile::encodeName(live + "-wal").constData(), QFile::encodeName(seen + "-wal").constData()), 0);
  const quenvex::test::ReadOnlyFolder readOnly(dir.filePath("seen"));
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";

  int whole = 0;
  for (int round = 0; round < 60; ++round) {
    const int before = writer.lastNumber();
    ChatRepository reader(dir.filePath("seen"));
    const std::exception_ptr openFailure = failureOf(reader.init());
    if (openFailure) {
      EXPECT_TRUE(isFailure<ChatStoreError>(openFailure)) << failureText(openFailure);
      continue;
    }
    QList<ChatMessage> history;
    const std::exception_ptr failure = failureOf([&]() -> QCoro::Task<void> { history = co_await reader.loadHistory("#c"); }());
    ASSERT_FALSE(failure) << "round " << round << ": " << failureText(failure);
    ASSERT_FALSE(history.isEmpty());
    const int newest = history.last().id.toInt();
    EXPECT_GE(newest, before - 1) << "round " << round << ": older than the open";
    ASSERT_EQ(history.size(), std::min(newest + 1, ChatRepository::kHistoryLimit)) << "round " << round;
    for (qsizetype i = 0; i < history.size(); ++i) {
      ASSERT_EQ(history[i].id, QString::number(newest - history.size() + 1 + i)) << "round " << round;
    }
    ++whole;
    runVoid(reader.close());
  }
  EXPECT_TRUE(writer.running()) << writer.errors().toStdString();
  EXPECT_GT(whole, 0);
}

const char* const kHolderSetting = "QUENVEX_CHAT_COPY_HOLDER";

// Run by the case below in a process of its own: opens the store named by
// the setting (read through a copy) and holds it until its input ends.
TEST(ChatStoreCopyHolder, HoldsTheStoreOpenUntilItsInputEnds) {
  if (!qEnvironmentVariableIsSet(kHolderSetting)) GTEST_SKIP() << "the child of the case below";
  ChatRepository repository(qEnvironmentVariable(kHolderSetting));
  runVoid(repository.init());
  ASSERT_TRUE(repository.isReadOnly());
  ASSERT_EQ(historyTexts(repository, QStringLiteral("#c")), (QStringList{"question", "answer"}));
  std::fputs("holding the store\n", stdout);
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  runVoid(repository.close());
}

// Another process of this program holding the store at `folder` open.
class CopyHolder {
 public:
  explicit CopyHolder(const QString& folder) {
    process_.setProgram(QCoreApplication::applicationFilePath());
    process_.setArguments({QStringLiteral("--gtest_filter=ChatStoreCopyHolder.*")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHolderSetting), folder);
    process_.setProcessEnvironment(environment);
    process_.start();
  }
  ~CopyHolder() {
    process_.kill();
    process_.waitForFinished();
  }
  bool waitHolding() {
    while (!printed_.contains("holding the store") && process_.waitForReadyRead(60000))
      printed_ += process_.readAll();
    return printed_.contains("holding the store");
  }
  void killHard() {
    process_.kill();  // SIGKILL: nothing of the program runs after it
    process_.waitForFinished();
  }
  // Ends it as it ends when its input ends; whether it passed.
  bool finish() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(60000)) return false;
    printed_ += process_.readAll();
    return process_.exitCode() == 0 && printed_.contains("[  PASSED  ] 1 test");
  }
  const QByteArray& printed() const { return printed_; }

 private:
  QProcess process_;
  QByteArray printed_;
};

// Makes a copy's folder by hand: a lock file that once was held (it names
// its owner) and is held by nobody now.
void leftCopyAt(const QString& folder) {
  QDir().mkpath(folder);
  QFile lock(QDir(folder).filePath("lock"));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly) && lock.write("4242\n") == 5);
  QFile database(QDir(folder).filePath("chat.db"));
  ASSERT_TRUE(database.open(QIODevice::WriteOnly));
}

// A user other than the one running the test: nobody, unless the test runs
// as nobody.
uid_t anotherUser() { return ::geteuid() == 65534 ? 65533 : 65534; }

// A copy is removed by the next open once its process is gone, also when
// that process was killed; the copy of a process still running stays, and
// nothing that is not a copy of this user's is touched.
TEST_F(ChatStoreTest, ACopyLeftByAKilledProcessGoesAtTheNextOpenAndALiveOnesStays) {
  const QString left = dir.filePath("left");
  storeLeftWithItsLog(left);
  const quenvex::test::ReadOnlyFolder readOnly(left);
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";
  const RuntimeFolder runtime(dir.filePath("runtime"));

  CopyHolder killed(left);
  ASSERT_TRUE(killed.waitHolding()) << killed.printed().toStdString();
  const QStringList killedCopy = runtime.copies();
  ASSERT_EQ(killedCopy.size(), 1);
  CopyHolder living(left);
  ASSERT_TRUE(living.waitHolding()) << living.printed().toStdString();
  QStringList livingCopy = runtime.copies();
  livingCopy.removeAll(killedCopy.first());
  ASSERT_EQ(livingCopy.size(), 1);
  killed.killHard();
  ASSERT_EQ(runtime.copies().size(), 2) << "a killed process removes nothing";

  // Not copies of this program's to remove: a link to a left copy, a folder
  // with no lock file, one named otherwise, one of another user.
  const QString runtimeFolder = dir.filePath("runtime");
  leftCopyAt(dir.filePath("elsewhere"));
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), QDir(runtimeFolder).filePath("quenvex-chat-linked")));
  QDir(runtimeFolder).mkpath("quenvex-chat-nolock");
  leftCopyAt(QDir(runtimeFolder).filePath("quenvex-chat-other-name"));
  QStringList others = {"quenvex-chat-linked", "quenvex-chat-nolock", "quenvex-chat-other-name"};
  const QString nobody = QDir(runtimeFolder).filePath("quenvex-chat-nobody");
  leftCopyAt(nobody);
  if (::chown(QFile::encodeName(nobody).constData(), anotherUser(), anotherUser()) == 0) {
    others.append("quenvex-chat-nobody");
  } else {
    QDir(nobody).removeRecursively();  // not root: no folder of another user's to be had
  }

  // This process reads the store through a copy of its own, made off this
  // thread: the open is still under way when the call returns. The pool's
  // threads are held meanwhile, so a copy that is quick (or a caller that is
  // slow) cannot finish before the call returns.
  ChatRepository repository(left);
  QCoro::Task<void> opening = [&] {
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    QSemaphore hold;
    for (int i = 0; i < threads; ++i) QThreadPool::globalInstance()->start([&hold] { hold.acquire(); });
    const auto release = qScopeGuard([&] {
      hold.release(threads);
      QThreadPool::globalInstance()->waitForDone();
    });
    QCoro::Task<void> started = repository.init();
    EXPECT_FALSE(started.isReady()) << "the open's work is done on the caller's thread";
    return started;
  }();
  runVoid(std::move(opening));
  EXPECT_EQ(historyTexts(repository, QStringLiteral("#c")), (QStringList{"question", "answer"}));
  QStringList after = runtime.copies();
  EXPECT_FALSE(after.contains(killedCopy.first())) << "the killed process's copy stays";
  EXPECT_TRUE(after.contains(livingCopy.first())) << "a running process's copy is gone";
  for (const QString& other : others) EXPECT_TRUE(after.contains(other)) << other.toStdString();
  EXPECT_TRUE(QFileInfo(QDir(runtimeFolder).filePath("quenvex-chat-linked")).isSymLink());
  EXPECT_TRUE(QFile::exists(dir.filePath("elsewhere/lock")) && QFile::exists(dir.filePath("elsewhere/chat.db")));
  runVoid(repository.close());

  // Its process ending as programs end, the living copy goes with it.
  ASSERT_TRUE(living.finish()) << living.printed().toStdString();
  EXPECT_FALSE(runtime.copies().contains(livingCopy.first()));
}
// A close stops the copy an open is making of a large store and removes it:
// while the copy is made, and once it is made but before the open resumed
// (as at the program's end, when the open never resumes). The open then
// fails.
TEST_F(ChatStoreTest, AStoreClosedWhileItsCopyIsMadeStopsItAndRemovesIt) {
  const QString left = dir.filePath("left");
  storeLeftWithItsLog(left, 32);
  const quenvex::test::ReadOnlyFolder readOnly(left);
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";
  const RuntimeFolder runtime(dir.filePath("runtime"));
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "closed once the copy was made" : "closed while the copy is made");
    ChatRepository repository(left);
    QCoro::Task<void> opening = repository.init();
    ASSERT_TRUE(runtime.waitForACopy());
    if (made) QThreadPool::globalInstance()->waitForDone();
    // The close runs at once, with no turn of the event loop.
    EXPECT_TRUE(repository.close().isReady());
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(runtime.copies().join(u' ').toStdString(), "");
    EXPECT_TRUE(isFailure<ChatStoreError>(failureOf(std::move(opening))));
    EXPECT_EQ(runtime.copies().join(u' ').toStdString(), "");
  }
}

QByteArray sha256Of(const QString& path) {
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// A store of 64 MiB (database and log) is copied in a few MiB of memory:
// the copy is the same bytes.
TEST_F(ChatStoreTest, ALargeStoreIsCopiedInBoundedMemory) {
  const QString store = chat_store::databasePath(dir.filePath("large"));
  QDir(dir.path()).mkpath("large");
  QDir(dir.path()).mkpath("copy");
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (const auto& [path, mebibytes] : {std::pair{store, 48}, std::pair{store + "-wal", 16}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < mebibytes; ++i) {
      block.fill(char('a' + i % 26));
      ASSERT_EQ(file.write(block), block.size());
    }
  }
  block = QByteArray();

  quenvex_test::PeakMemory peak;
  if (!peak.reset()) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  ASSERT_TRUE(chat_store::copyDatabase(store, dir.filePath("copy")));
  const qint64 growth = peak.growth();
  EXPECT_LT(growth, 16 << 20) << "the copy took " << growth / (1 << 20) << " MiB";
  for (const char* name : {"chat.db", "chat.db-wal"}) {
    EXPECT_EQ(sha256Of(dir.filePath("copy/") + name), sha256Of(dir.filePath("large/") + name)) << name;
  }
}

TEST(ChatMessageTest, GroupingAndTimeLabels) {
  const QList<ChatMessage> lines = {
      line("1", "#c", "a", at("10:00:00")),  line("2", "#c", "b", at("10:01:30")),
      line("3", "#c", "c", at("10:03:20")),  line("4", "#c", "d", at("10:05:21")),
      line("5", "#c", "me", at("10:05:30"), true), line("6", "#c", "e", at("10:05:40")),
      line("7", "#c", "mine", at("10:05:50"), true), line("8", "#c", "mine too", at("10:05:55"), true),
      line("9", "#c", "f", at("10:06:00"), false, "other"), line("10", "#d", "g", at("10:06:01"), false, "other")};
  const QList<ChatMessage> grouped = coalesceAdjacentChatMessages(lines);
  QStringList summary;
  for (const ChatMessage& m : grouped) summary.append(m.id + u':' + m.text + u'@' + m.timestamp.toString("hh:mm:ss"));
  EXPECT_EQ(summary, (QStringList{"1:abc@10:03:20", "4:d@10:05:21", "5:me@10:05:30", "6:e@10:05:40",
                                  "7:mine@10:05:50", "8:mine too@10:05:55", "9:f@10:06:00", "10:g@10:06:01"}));
  EXPECT_EQ(lines.size(), 10);  // the input is untouched

  const std::pair<const char*, const char*> labels[] = {
      {"00:05:00", "12:05 AM"}, {"12:30:00", "12:30 PM"}, {"23:59:00", "11:59 PM"}, {"09:07:00", "9:07 AM"}};
  for (const auto& [time, label] : labels) EXPECT_EQ(line("t", "#c", "", at(time)).timeLabel(), QString::fromLatin1(label));

  QVariantMap map = line("m", "#c", "t", at("10:00:00")).toMap();
  EXPECT_EQ(ChatMessage::fromMap(map), line("m", "#c", "t", at("10:00:00")));
  map[QStringLiteral("is_me")] = QStringLiteral("1");
  EXPECT_THROW(ChatMessage::fromMap(map), std::invalid_argument);
}

}  // namespace
}  // namespace quenvex::app::test
