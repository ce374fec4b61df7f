// The chat store with 10,000 stored lines: opening it and loading the
// channel's history grouped as the chat page shows it; grouping all 10,000
// lines in memory; and saving one more line.
#include "chat_store_bench.h"

#include <chrono>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include "bench_stats.h"
#include "services/ai/chat_message.h"
#include "services/ai/chat_repository.h"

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

}  // namespace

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
