// Chat messages and the SQLite chat store: the schema as created, round
// trips, the history window, replacement, per-channel clearing, grouping.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "services/ai/chat_message.h"
#include "services/ai/chat_repository.h"
#include "services/ai/chat_store_files.h"
#include "ai_test_support.h"

namespace quenvex::app::test {
namespace {

QDateTime at(const char* hms) { return QDateTime(QDate(2026, 3, 4), QTime::fromString(QString::fromLatin1(hms), "hh:mm:ss")); }

ChatMessage line(const QString& id, const QString& channel, const QString& text, QDateTime time, bool isMe = false,
                 const QString& sender = QStringLiteral("assistant")) {
  return {id, channel, isMe ? QStringLiteral("me") : sender, text, std::move(time), isMe};
}

class ChatStoreTest : public ServicesTest {
 protected:
  QTemporaryDir dir;
};

TEST_F(ChatStoreTest, SchemaVersionOneAndRoundTrip) {
  ChatRepository repository(dir.path());
  runVoid(repository.saveMessage(line("early", "#c", "before init", at("10:00:00"))));  // ignored before init
  EXPECT_TRUE(runTask(repository.loadHistory("#c")).isEmpty());
  runVoid(repository.init());
  const ChatMessage saved = line("1_me", "#c", QString::fromUtf8("سلام 'quoted' \"x\"; DROP TABLE messages;--"),
                                 QDateTime::fromMSecsSinceEpoch(1'772'000'000'123), true);
  runVoid(repository.saveMessage(saved));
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

TEST_F(ChatStoreTest, HistoryWindowReplacementAndClearing) {
  ChatRepository repository(dir.path());
  runVoid(repository.init());
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  for (int i = 0; i < 250; ++i) runVoid(repository.saveMessage(line(QString::number(i), "#a", "t", start.addSecs(i))));
  for (int i = 0; i < 5; ++i) runVoid(repository.saveMessage(line("o" + QString::number(i), "#b", "t", start.addSecs(1000 + i))));
  const QList<ChatMessage> history = runTask(repository.loadHistory("#a"));
  ASSERT_EQ(history.size(), 200);
  EXPECT_EQ(history.first().id, u"50");
  EXPECT_EQ(history.last().id, u"249");

  runVoid(repository.saveMessage(line("100", "#a", "replaced", start.addSecs(5000), true)));
  const QList<ChatMessage> after = runTask(repository.loadHistory("#a"));
  ASSERT_EQ(after.size(), 200);
  EXPECT_EQ(after.first().id, u"50");
  EXPECT_EQ(after.last().id, u"100");
  EXPECT_EQ(after.last().text, u"replaced");
  EXPECT_TRUE(after.last().isMe);

  runVoid(repository.clearHistory("#a"));
  EXPECT_TRUE(runTask(repository.loadHistory("#a")).isEmpty());
  EXPECT_EQ(runTask(repository.loadHistory("#b")).size(), 5);
}

TEST_F(ChatStoreTest, TheFirstRunResetRemovesTheStore) {
  ChatRepository repository(dir.path());
  runVoid(repository.init());
  runVoid(repository.saveMessage(line("x", "#a", "t", at("10:00:00"))));
  runVoid(repository.close());
  ASSERT_TRUE(QFile::exists(chat_store::databasePath(dir.path())));
  chat_store::deleteDatabase(dir.path());
  EXPECT_FALSE(QFile::exists(chat_store::databasePath(dir.path())));
  chat_store::deleteDatabase(dir.path());  // already gone is fine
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
