// Prompts the testbed's assistant for a 64 KiB Markdown answer, once cut into
// fragments and once as plain lines of a peer without the framing, and times
// each from the prompt to the message the client delivers. A second, plain
// client in the channel counts the relayed lines and bytes.
#include "irc_answer_bench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "bench_stats.h"
#include "services/ai/irc_service.h"
#include "wire_observer.h"

namespace quenvex::bench {
namespace {

const QString kChannel = QStringLiteral("#openclaw");
const QString kAssistant = QStringLiteral("assistant");
constexpr int kAnswerBytes = 65536;

int portIn(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

template <typename Predicate>
bool waitUntil(Predicate done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return done();
}

struct Answer {
  Spread time;
  qint64 lines = 0;
  qint64 bytes = 0;
  qint64 textBytes = 0;
  qsizetype messages = 0;
  bool ok = true;
};

// What the client delivered, with the moment of the last delivery.
struct Delivered {
  QList<app::ChatMessage> messages;
  QElapsedTimer clock;
  qint64 lastNs = 0;
};

// From the prompt to the last message the client delivers for it.
Answer measure(app::IrcService& irc, WireObserver& observer, Delivered& delivered, const QString& prompt, int rounds) {
  Answer answer;
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    observer.reset();
    delivered.messages.clear();
    const qint64 sentNs = delivered.clock.nsecsElapsed();
    QCoro::waitFor(irc.sendMessage(prompt));
    if (!waitUntil([&] { return !delivered.messages.isEmpty(); }, 30000)) {
      answer.ok = false;
      break;
    }
    // The answer is over once the server has relayed nothing for a while.
    waitUntil([&] { return observer.quietMs() > 400; }, 10000);
    times.push_back(static_cast<double>(delivered.lastNs - sentNs) / 1e6);
    answer.lines = observer.lines();
    answer.bytes = observer.bytes();
    answer.messages = delivered.messages.size();
    answer.textBytes = 0;
    for (const app::ChatMessage& m : delivered.messages) answer.textBytes += m.text.toUtf8().size();
  }
  answer.time = spreadOf(times);
  return answer;
}

}  // namespace

int runIrcAnswerBench(const QString& ircDir, int rounds, QTextStream& out) {
  WireObserver observer(kChannel, kAssistant);
  if (!observer.join(portIn(ircDir + QStringLiteral("/ngircd.port")))) {
    out << "cannot join the channel on the server's plain port\n";
    return 1;
  }
  auto irc = QCoro::waitFor(app::IrcService::create(kChannel, QStringLiteral("127.0.0.1"), QStringLiteral("benchuser"),
                                                    portIn(ircDir + QStringLiteral("/irc_front.port"))));
  Delivered delivered;
  delivered.clock.start();
  QObject::connect(irc.get(), &app::IrcService::messages, [&](const app::ChatMessage& m) {
    if (m.sender != kAssistant) return;
    delivered.messages.append(m);
    delivered.lastNs = delivered.clock.nsecsElapsed();
  });
  QCoro::waitFor(irc->connect());
  waitUntil([&] { return irc->ownMask().has_value(); }, 5000);

  Answer framed = measure(*irc, observer, delivered, QStringLiteral("!answer %1").arg(kAnswerBytes), rounds);
  const Answer plain = measure(*irc, observer, delivered, QStringLiteral("!plain %1").arg(kAnswerBytes), rounds);
  QCoro::waitFor(irc->dispose());

  framed.ok = framed.ok && framed.messages == 1 && framed.textBytes == kAnswerBytes;
  const double overhead = plain.bytes > 0 ? 100.0 * static_cast<double>(framed.bytes - plain.bytes) / static_cast<double>(plain.bytes) : 0;
  // A peer without the framing loses what the server trims (spaces at a
  // line's end) and may be delivered in pieces: shown, not a failure.
  out << "a " << kAnswerBytes << "-byte Markdown answer through ngircd (TLS front), " << rounds << " rounds\n"
      << "  fragments:   " << describe(framed.time) << "; " << framed.lines << " lines, " << framed.bytes
      << " bytes relayed; delivered as " << framed.messages << " message(s) of " << framed.textBytes << " bytes"
      << (framed.ok ? "" : "  [NOT DELIVERED WHOLE]") << "\n"
      << "  plain lines: " << describe(plain.time) << " (to the last delivery); "
      << plain.lines << " lines, " << plain.bytes << " bytes relayed; delivered as " << plain.messages << " message(s) of "
      << plain.textBytes << " bytes\n"
      << "  framing adds " << QString::number(overhead, 'f', 1) << " % bytes on the wire over plain lines (Base64 alone: 33.3 %)"
      << (overhead <= 10 ? "  [<= 10 %: ok]" : "  [> 10 %: OVER]") << "\n";
  out.flush();
  return framed.ok && plain.messages > 0 && overhead <= 10 ? 0 : 1;
}

}  // namespace quenvex::bench
