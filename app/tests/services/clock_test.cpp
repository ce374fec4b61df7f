// The system clock's timers: a wait beyond QTimer's range (about 24.8 days)
// neither fires at once nor never; destroying the handle cancels.
#include <QEventLoop>
#include <QTimer>

#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using namespace std::chrono_literals;

// Runs a real event loop for `for_`, so the system clock's timers get a chance to fire.
void spin(std::chrono::milliseconds for_) {
  QEventLoop loop;
  QTimer::singleShot(for_, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(SystemClockTest, TimersFireOnceUnlessCancelledEvenBeyondQTimersRange) {
  SystemClock clock;
  int shortFired = 0;
  int longFired = 0;
  int cancelledFired = 0;
  auto shortTimer = clock.startTimer(1ms, [&] { ++shortFired; });
  // Thirty days is past QTimer's range, yet it must not fire within the 50 ms spin.
  auto longTimer = clock.startTimer(std::chrono::days(30), [&] { ++longFired; });
  // An extreme wait that also adds to longFired, so the one check covers both long timers.
  auto hugeTimer = clock.startTimer(std::chrono::milliseconds(std::numeric_limits<qint64>::max() / 2), [&] { ++longFired; });
  auto cancelled = clock.startTimer(5ms, [&] { ++cancelledFired; });
  // Destroying the handle cancels the timer, so it must not fire even though 5 ms is well inside
  // the spin.
  cancelled.reset();
  spin(50ms);
  EXPECT_EQ(shortFired, 1);
  EXPECT_EQ(longFired, 0) << "a wait past QTimer's range must not fire early";
  EXPECT_EQ(cancelledFired, 0);
}

TEST(ManualClockTest, FiresDueTimersInDeadlineOrderWithTimeAtEachDeadline) {
  ManualClock clock;
  const QDateTime start = clock.now();
  QStringList fired;
  // Registered before the earlier timer, so the output order shows that timers fire by deadline
  // and not by creation.
  auto late = clock.startTimer(20ms, [&] { fired << QStringLiteral("late@%1").arg(start.msecsTo(clock.now())); });
  auto early = clock.startTimer(10ms, [&] { fired << QStringLiteral("early@%1").arg(start.msecsTo(clock.now())); });
  auto dropped = clock.startTimer(15ms, [&] { fired << QStringLiteral("dropped"); });
  // Its 15 ms deadline falls between the other two; once cancelled, it must leave no entry.
  dropped.reset();
  clock.advance(25ms);
  // Each callback sees now() at its own deadline (10 and 20), not at the 25 ms target.
  EXPECT_EQ(fired, (QStringList{QStringLiteral("early@10"), QStringLiteral("late@20")}));
  EXPECT_EQ(start.msecsTo(clock.now()), 25);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace quenvex::app::test
