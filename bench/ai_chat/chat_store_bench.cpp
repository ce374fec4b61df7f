// The chat store with 10,000 stored lines: opening it and loading the
// channel's history grouped as the chat page shows it; grouping all 10,000
// lines in memory; and saving one more line. Then a store of about 200 MB
// that can only be read through a private copy (a read-only folder, the
// newest lines in the log, no shared memory): the open's time, the longest
// the event loop went without running meanwhile, and how far the peak of
// resident memory rose above where it was.
#include "chat_store_bench.h"

#include <chrono>

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "bench_stats.h"
#include "services/ai/chat_message.h"
#include "services/ai/chat_repository.h"
#include "services/ai/chat_store_files.h"
#include "testing/peak_memory.h"
#include "testing/read_only_folder.h"

namespace quenvex::bench {
namespace {

using app::ChatMessage;
using app::ChatRepository;

const QString kChannel = QStringLiteral("#openclaw");

// A conversation: a prompt, then one to four lines of the assistant 20 s apart.
QList<ChatMessage> conversation(int count) {
  QList<ChatMessage> messages;
  QDateTime at = QDateTime::fromSecsSinceEpoch(1'750'000'000);
  for (int i = 0; i < count; ++i) {
    const bool isMe = i % 4 == 0;
    messages.append({QStringLiteral("m%1").arg(i), kChannel, isMe ? QStringLiteral("me") : QStringLiteral("assistant"),
                     QStringLiteral("Line %1: some **Markdown** with `code` and a [link](https://example.test/%1).").arg(i),
                     at, isMe});
    at = at.addSecs(isMe ? 5 : 20);
  }
  return messages;
}

// Rows written straight into the store's table in one transaction.
void fill(const QString& path, const QList<ChatMessage>& messages) {
  {
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
    database.setDatabaseName(path);
    database.open();
    database.transaction();
    QSqlQuery insert(database);
    insert.prepare(QStringLiteral("INSERT INTO messages (id, channel, sender, text, timestamp, is_me) VALUES (?, ?, ?, ?, ?, ?)"));
    for (const ChatMessage& m : messages) {
      const QVariantMap row = m.toMap();
      for (const char* column : {"id", "channel", "sender", "text", "timestamp", "is_me"}) insert.addBindValue(row.value(column));
      insert.exec();
    }
    database.commit();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
}

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// `count` rows of about `textBytes` each, numbered from `first`, written in
// one transaction on `database`, made one at a time.
void fillLarge(QSqlDatabase& database, int first, int count, int textBytes) {
  const QString filler = QString(textBytes, QLatin1Char('x'));
  database.transaction();
  QSqlQuery insert(database);
  insert.prepare(QStringLiteral("INSERT INTO messages (id, channel, sender, text, timestamp, is_me) VALUES (?, ?, ?, ?, ?, ?)"));
  for (int i = first; i < first + count; ++i) {
    for (const QVariant& value : {QVariant(QStringLiteral("m%1").arg(i)), QVariant(kChannel), QVariant(QStringLiteral("assistant")),
                                  QVariant(QStringLiteral("%1 ").arg(i) + filler), QVariant(1'750'000'000'000LL + i * 1000LL), QVariant(0)}) {
      insert.addBindValue(value);
    }
    insert.exec();
  }
  database.commit();
}
qint64 sizeOf(const QString& path) { return QFile(path).size(); }

}  // namespace

int runLargeStoreBench(int rounds, QTextStream& out) {
  // 160 MB in the database, 40 MB more in the log.
  constexpr int kTextBytes = 3000, kInDatabase = 38'000, kInLog = 10'000;
  QTemporaryDir dir;
  const QString live = dir.filePath(QStringLiteral("live")), left = dir.filePath(QStringLiteral("left"));
  QDir().mkpath(left);
  {
    ChatRepository creator(live);
    QCoro::waitFor(creator.init());
    QCoro::waitFor(creator.close());
  }
  const QString livePath = app::chat_store::databasePath(live), leftPath = app::chat_store::databasePath(left);
  {
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-large"));
    database.setDatabaseName(livePath);
    database.open();
    QSqlQuery(database).exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    fillLarge(database, 0, kInDatabase, kTextBytes);
    QSqlQuery(database).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    fillLarge(database, kInDatabase, kInLog, kTextBytes);
    // What a program that ended without closing the store leaves.
    QFile::copy(livePath, leftPath);
    QFile::copy(livePath + QStringLiteral("-wal"), leftPath + QStringLiteral("-wal"));
    database.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-large"));
  QDir(live).removeRecursively();
  const test::ReadOnlyFolder readOnly(left);
  if (!readOnly.holds()) {
    out << "large store: no way to make a folder read-only here\n";
    return 0;
  }

  std::vector<double> opens, stalls, growths;
  int shown = 0;
  for (int round = 0; round < rounds; ++round) {
    quenvex_test::PeakMemory peak;
    const bool measured = peak.reset();
    // A tick every millisecond: the longest gap between two is the longest
    // the window would not have been painted.
    QElapsedTimer sinceTick;
    double longestGap = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, msSince(sinceTick));
      sinceTick.restart();
    });
    ticks.start(1);
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ChatRepository store(left);
    QCoro::waitFor(store.init());
    opens.push_back(msSince(timer));
    stalls.push_back(std::max(longestGap, msSince(sinceTick)));
    ticks.stop();
    if (measured) growths.push_back(static_cast<double>(peak.growth()) / (1 << 20));
    shown = static_cast<int>(QCoro::waitFor(store.loadHistory(kChannel)).size());
    QCoro::waitFor(store.close());
  }
  const Spread growth = spreadOf(growths);
  out << "chat store of " << (sizeOf(leftPath) + sizeOf(leftPath + QStringLiteral("-wal"))) / 1'000'000 << " MB ("
      << sizeOf(leftPath + QStringLiteral("-wal")) / 1'000'000 << " MB in the log), read through a private copy (" << rounds
      << " rounds, " << shown << " lines shown)\n"
      << "  open: " << describe(spreadOf(opens)) << "\n"
      << "  longest the event loop did not run during the open: " << describe(spreadOf(stalls)) << "\n"
      << "  peak resident memory above the start: "
      << (growths.empty() ? QStringLiteral("not measurable here")
                          : QStringLiteral("median %1 MiB (min %2, max %3)").arg(growth.median, 0, 'f', 1).arg(growth.min, 0, 'f', 1).arg(growth.max, 0, 'f', 1))
      << "\n";
  out.flush();
  return 0;
}

int runChatStoreBench(int rounds, QTextStream& out) {
  QTemporaryDir dir;
  const QList<ChatMessage> stored = conversation(10'000);
  {
    ChatRepository store(dir.path());
    QCoro::waitFor(store.init());
    fill(store.path(), stored);
    QCoro::waitFor(store.close());
  }

  std::vector<double> visits, loads, groupAll, saves;
  int shown = 0;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    ChatRepository store(dir.path());
    QCoro::waitFor(store.init());
    QElapsedTimer load;
    load.start();
    const QList<ChatMessage> history = QCoro::waitFor(store.loadHistory(kChannel));
    shown = static_cast<int>(app::coalesceAdjacentChatMessages(history).size());
    loads.push_back(msSince(load));
    visits.push_back(msSince(timer));
    QCoro::waitFor(store.close());

    timer.restart();
    app::coalesceAdjacentChatMessages(stored);
    groupAll.push_back(msSince(timer));
  }

  ChatRepository store(dir.path());
  QCoro::waitFor(store.init());
  const QList<ChatMessage> more = conversation(10'000 + 50 * rounds).mid(10'000);
  for (const ChatMessage& message : more) {
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(store.saveMessage(message));
    saves.push_back(msSince(timer));
  }
  QCoro::waitFor(store.close());

  const Spread visit = spreadOf(visits), save = spreadOf(saves);
  out << "chat store, 10000 stored lines of one channel (" << rounds << " rounds)\n"
      << "  open + load history + group (" << shown << " groups of the newest " << ChatRepository::kHistoryLimit
      << " lines): " << describe(visit) << (visit.median <= 100 ? "  [<= 100 ms: ok]" : "  [> 100 ms: OVER]") << "\n"
      << "  load history + group only: " << describe(spreadOf(loads)) << "\n"
      << "  group all 10000 lines in memory: " << describe(spreadOf(groupAll)) << "\n"
      << "  save one line (" << saves.size() << " saves): " << describe(save)
      << (save.median <= 2 ? "  [<= 2 ms: ok]" : "  [> 2 ms: OVER]") << "\n";
  out.flush();
  return visit.median <= 100 && save.median <= 2 ? 0 : 1;
}

}  // namespace quenvex::bench
