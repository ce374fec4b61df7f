/*
 * Measures the chat page over a stored conversation. fillStore writes `stored` messages into a
 * temporary repository; measureChat then installs a fake host that answers the IRC setup request,
 * a link that sends nothing, and that store, and opens the page in a screen harness. It times the
 * page until messages are shown, until the list rests at its bottom, and then each 48-pixel scroll
 * step back to the top with a repaint. Dependencies and host channels are cleared afterwards so
 * later runs do not see them.
 */
#include "chat_cost.h"

#include <algorithm>
#include <memory>

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "engine/method_codec.h"
#include "fake_host.h"
#include "screen_harness.h"
#include "screens/ai/chat_link.h"
#include "screens/ai/chat_list.h"
#include "screens/ai/chat_page.h"
#include "services/ai/chat_repository.h"
#include "services/app_state.h"
#include "services/clock.h"
#include "services/host_channel.h"

namespace quenvex::bench {

namespace {

constexpr char kBenchChannel[] = "#openclaw";

class SilentChatLink final : public screens::ChatLink {
 public:
  QCoro::Task<void> connect() override { co_return; }
  QCoro::Task<void> sendMessage(QString) override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }
};

// Alternating questions and answers, the answers with a little Markdown, as
// a real conversation holds.
void fillStore(const QString& dir, int count) {
  app::ChatRepository repository(dir);
  QCoro::waitFor(repository.init());
  const QDateTime start = QDateTime::currentDateTime().addDays(-30);
  for (int i = 0; i < count; ++i) {
    // Even indexes are the user's questions and odd ones the answers, so 3 is an answer.
    const bool mine = i % 2 == 0;
    const QString text = mine ? QStringLiteral("Question %1: what changed in my returns since yesterday?").arg(i)
                              : QStringLiteral("Answer %1: **two** refunds arrived.\n\n- blender: `49.00`\n- jacket: due *Friday*\n\n"
                                               "See [the returns centre](https://example.com/returns).")
                                    .arg(i);
    // One minute apart from thirty days ago; the id joins that time in milliseconds with "me" or
    // "bot".
    const QDateTime at = start.addSecs(60L * i);
    QCoro::waitFor(repository.saveMessage({QStringLiteral("%1_%2").arg(at.toMSecsSinceEpoch()).arg(mine ? "me" : "bot"),
                                           QString::fromLatin1(kBenchChannel), mine ? QStringLiteral("anna") : QStringLiteral("bot"),
                                           text, at, mine}));
  }
  // Each repository call is awaited synchronously, so the store is complete and closed before the
  // page reads it.
  QCoro::waitFor(repository.close());
}

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Runs the event loop until `done` or `limitMs` passed.
template <typename Done>
void runUntil(Done done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  // A fresh loop quits after about 1 ms, so `done` is checked roughly each millisecond; reaching
  // the limit just returns, and the caller times whatever state it finds.
  while (!done() && timer.elapsed() < limitMs) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

}  // namespace

ChatCost measureChat(int stored, QSize size) {
  ChatCost cost;
  cost.stored = stored;
  QTemporaryDir store;
  fillStore(store.path(), stored);

  const QByteArray payload = QByteArray(R"({"sub":"anna@example.com","uuid":"u-1"})")
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  // A token with three dot-separated parts, the middle one the base64url JSON payload without
  // padding.
  app::AppState::instance().authToken = QStringLiteral("h.%1.s").arg(QString::fromLatin1(payload));
  app::ManualClock clock(QDateTime::currentDateTimeUtc());
  // The ManualClock is only passed to the harness; nothing is installed, so the page runs on the
  // system clock.
  app::Clock::install(nullptr);
  app::test::FakeHost host;
  host.answerWith(app::kVpnChannel, "httpRequest", [](const engine::EncodableValue&) {
    return engine::MethodResponse{engine::MethodSuccess{app::test::envelope(
        200, R"({"status":"ready","irc":{"host":"127.0.0.1","port":6697,"channel":"#openclaw","nickname":"anna"}})")}};
  });
  app::HostChannels::install(&host);
  // The link factory hands out SilentChatLink, so the page connects and sends without any network
  // traffic.
  screens::ChatPage::setDependencies({[](app::IrcConfig) -> QCoro::Task<std::unique_ptr<screens::ChatLink>> {
                                        co_return std::make_unique<SilentChatLink>();
                                      },
                                      store.path()});
  {
    screens::test::ScreenHarness harness(clock, size);
    screens::test::ScreenHarness::pump();
    QElapsedTimer timer;
    timer.start();
    auto* page = new screens::ChatPage;
    harness.open(page);
    // The timer started before the page was created, so shownMs covers building it, loading
    // history and this repaint.
    runUntil([page] { return !page->conversation().isEmpty(); }, 10'000);
    harness.window()->repaint();
    cost.shownMs = msSince(timer);
    cost.shown = static_cast<int>(page->conversation().size());
    QScrollBar* bar = page->list()->verticalScrollBar();
    // Waits for the list to be scrollable, at its maximum and no longer animating, so the scroll
    // animation falls within atLastMs.
    runUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum() && !page->list()->isScrollAnimating(); }, 10'000);
    harness.window()->repaint();
    cost.atLastMs = msSince(timer);

    // Back up through the whole list in wheel-sized steps, a repaint each.
    const int step = 48;
    double total = 0;
    // From a maximum of 1000 the values go 952, 904, … 40, 0: 21 frames, the last one clamped at
    // the minimum.
    while (bar->value() > bar->minimum()) {
      QElapsedTimer frame;
      frame.start();
      bar->setValue(std::max(bar->minimum(), bar->value() - step));
      harness.window()->repaint();
      const double ms = msSince(frame);
      total += ms;
      cost.worstFrameMs = std::max(cost.worstFrameMs, ms);
      ++cost.frames;
    }
    // A list too short to scroll gives zero frames, and the mean stays 0 instead of dividing by
    // zero.
    cost.meanFrameMs = cost.frames > 0 ? total / cost.frames : 0;
  }
  // Runs after the harness scope has closed, so pending events from its teardown are processed
  // before the dependencies are cleared.
  screens::test::ScreenHarness::pump();
  screens::ChatPage::setDependencies({});
  app::HostChannels::install(nullptr);
  return cost;
}

}  // namespace quenvex::bench
