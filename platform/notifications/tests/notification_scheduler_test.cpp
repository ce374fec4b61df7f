// The in-process scheduler: what becomes due when, replacing and cancelling,
// and waits longer than one timer can hold.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

#include "manual_wall_clock.h"
#include "notifications/notification_scheduler.h"

namespace quenvex::notifications::test {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Records one delivery as the test saw it. Equality and printing let gtest compare and show whole
// sequences.
struct Due {
  int id;
  qint64 atMs;  // clock reading when due, from the test's start
  friend bool operator==(const Due&, const Due&) = default;
};

std::ostream& operator<<(std::ostream& out, const Due& due) { return out << "id " << due.id << " at " << due.atMs << " ms"; }

class SchedulerTest : public testing::Test {
 protected:
  LocalNotification notification(int id) { return {id, QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("p")}; }
  // Instants are offsets from the clock's reading when the fixture was made, so in(minutes(1)) is
  // 60 000 ms after start.
  QDateTime in(milliseconds offset) const { return start.addMSecs(offset.count()); }
  // Reads the wall clock, so the value moves with setNow as well as with advance.
  qint64 elapsed() const { return start.msecsTo(clock->now()); }

  std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>();
  const QDateTime start = clock->now();
  std::vector<Due> due;
  // Each due notification is logged with its id and the wall-clock time since start at which it
  // arrived.
  NotificationScheduler scheduler{clock, [this](LocalNotification n) { due.push_back({n.id, elapsed()}); }};
};

TEST_F(SchedulerTest, EachBecomesDueAtItsInstantAndNotBefore) {
  scheduler.schedule(notification(3), in(minutes(10)));
  scheduler.schedule(notification(1), in(minutes(1)));
  scheduler.schedule(notification(2), in(minutes(6)));
  scheduler.schedule(notification(4), in(seconds(-30)));  // already past: due on the next turn

  // Advancing by zero still runs timers due now: the past instant gave a wait of 0.
  clock->advance(milliseconds(0));
  EXPECT_EQ(due, (std::vector<Due>{{4, 0}}));
  // Stops 1 ms short of notification 1's instant at 60 000 ms.
  clock->advance(minutes(1) - milliseconds(1));
  EXPECT_EQ(due.size(), 1u) << "nothing early";
  // This reaches 660 000 ms. The remaining three arrive in instant order, each exactly at its
  // instant, and no timer is left armed.
  clock->advance(minutes(10));
  EXPECT_EQ(due, (std::vector<Due>{{4, 0}, {1, 60'000}, {2, 360'000}, {3, 600'000}}));
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(SchedulerTest, ASecondScheduleOfAnIdReplacesTheFirst) {
  scheduler.schedule(notification(7), in(minutes(1)));
  scheduler.schedule(notification(7), in(minutes(2)));
  // Replacing drops the first entry and its timer, so nothing arrives at 60 000 ms.
  clock->advance(minutes(5));
  EXPECT_EQ(due, (std::vector<Due>{{7, 120'000}}));
}

TEST_F(SchedulerTest, CancelDropsOnlyThatOne) {
  scheduler.schedule(notification(1), in(minutes(1)));
  scheduler.schedule(notification(2), in(minutes(2)));
  EXPECT_TRUE(scheduler.cancel(1));
  EXPECT_FALSE(scheduler.cancel(1)) << "nothing left to cancel";
  EXPECT_FALSE(scheduler.cancel(99));
  EXPECT_FALSE(scheduler.isPending(1));
  EXPECT_TRUE(scheduler.isPending(2));
  clock->advance(minutes(5));
  EXPECT_EQ(due, (std::vector<Due>{{2, 120'000}}));
}

TEST_F(SchedulerTest, WaitsBeyondOneTimersRangeAreMadeOfShorterOnes) {
  // Sixty days is 5 184 000 000 ms, more than an int holds, so the wait must be split into
  // one-minute timers.
  const auto sixtyDays = hours(24 * 60);
  scheduler.schedule(notification(1), in(sixtyDays));
  clock->advance(sixtyDays - milliseconds(1));
  EXPECT_TRUE(due.empty());
  EXPECT_TRUE(scheduler.isPending(1));
  clock->advance(milliseconds(1));
  EXPECT_EQ(due, (std::vector<Due>{{1, milliseconds(sixtyDays).count()}}));

  // With a one-minute cap this takes tens of thousands of waits. At least three are required, and
  // each must stay within the cap and an int.
  ASSERT_GE(clock->startedWaits().size(), 3u);
  for (const auto wait : clock->startedWaits()) {
    EXPECT_LE(wait, NotificationScheduler::kLongestWait);
    EXPECT_LT(wait.count(), std::numeric_limits<int>::max()) << "a QTimer would overflow";
  }
}

TEST_F(SchedulerTest, FollowsTheWallClockWhenItMovesApartFromTheTimers) {
  struct Case {
    const char* name;
    minutes wallJump;  // while the timers stand still
    qint64 dueAtMs;    // wall-clock reading when due, from the start
  };
  // Each case schedules the same instant 10 minutes ahead, then moves only the wall clock. In the
  // first, the first one-minute wake-up reads exactly 10 minutes and delivers at 600 000 ms. In
  // the second, the clock starts at −20 minutes, and delivery comes on the thirtieth wake-up. In
  // the third, the first wake-up reads 16 minutes, giving 960 000 ms, one minute after 900 000.
  const Case cases[] = {
      {"the machine slept 9 of the 10 minutes", minutes(9), 600'000},
      {"the clock was set back 20 minutes", minutes(-20), 600'000},
      {"the machine slept past the instant", minutes(15), 900'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    due.clear();
    clock->setNow(start);
    scheduler.schedule(notification(1), in(minutes(10)));
    clock->setNow(clock->now().addSecs(std::chrono::seconds(c.wallJump).count()));
    // Forty minutes of timer time covers the slowest case, where the wall clock needs 30 minutes
    // to reach the instant.
    clock->advance(minutes(40));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_LE(due.front().atMs - c.dueAtMs, milliseconds(minutes(1)).count())
        << "due at " << due.front().atMs << " ms: at most a minute late";
    EXPECT_GE(due.front().atMs, 600'000) << "never before its instant";
  }
}

TEST_F(SchedulerTest, ADueHandlerMayScheduleAgain) {
  // Filled in after construction, because the lambda needs the scheduler it is being passed to.
  NotificationScheduler* self = nullptr;
  NotificationScheduler chained{clock, [&](LocalNotification n) {
                                  due.push_back({n.id, elapsed()});
                                  // Scheduling from inside the handler works because wake took the
                                  // entry out of pending_ before calling the due handler.
                                  if (n.id == 1) self->schedule(notification(2), clock->now().addSecs(5));
                                }};
  self = &chained;
  chained.schedule(notification(1), in(seconds(5)));
  clock->advance(seconds(20));
  // Notification 2 is set 5 s after notification 1's delivery at 5 000 ms, so it arrives at 10 000
  // ms.
  EXPECT_EQ(due, (std::vector<Due>{{1, 5'000}, {2, 10'000}}));
}

}  // namespace
}  // namespace quenvex::notifications::test
