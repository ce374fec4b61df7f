/*
 * Tests Animation, PeriodicTimer, Spinner and afterFirstFrame against a ManualClock, so time moves
 * only through clock.advance. The cases check how progress and the eased value follow elapsed
 * time, that finished fires once at the exact end, how the repeat modes work and that stop freezes
 * the animation. They also check that no timer stays pending once nothing runs and that deleting
 * objects inside signals or ticks is handled. The afterFirstFrame cases run queued work with
 * drainEvents.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QPointer>

#include "services/clock.h"
#include "ui/animation.h"
#include "ui/spinner.h"
#include "ui_test_support.h"

namespace quenvex::ui {
namespace {

using engine::test::drainEvents;
using std::chrono::milliseconds;

class AnimationTest : public ::testing::Test {
 protected:
  // The clock is installed in the constructor, before any test body builds an animation.
  AnimationTest() { app::Clock::install(&clock); }
  app::ManualClock clock;
};

// Held by a shared pointer so the connected lambdas keep the counters alive for as long as the
// connections exist.
struct Counts {
  int changed = 0;
  int finished = 0;
};

std::shared_ptr<Counts> count(Animation& animation) {
  auto counts = std::make_shared<Counts>();
  QObject::connect(&animation, &Animation::changed, [counts] { ++counts->changed; });
  QObject::connect(&animation, &Animation::finished, [counts] { ++counts->finished; });
  return counts;
}

// Progress is linear in time over the remaining span; value applies the curve to progress, e.g.
// InQuad at 150 of 200 ms gives progress 0.75 and value 0.5625, and a start at 0.5 needs only 100
// ms to reach 1.0.
TEST_F(AnimationTest, ProgressAndValueFollowTheClock) {
  struct Point {
    int at;  // ms since the start
    double progress;
    double value;
  };
  struct Case {
    const char* name;
    QEasingCurve curve;
    double startAt;
    bool forward;
    std::vector<Point> points;
  };
  const std::vector<Case> cases = {
      {"linear forward", QEasingCurve::Linear, 0.0, true, {{0, 0.0, 0.0}, {50, 0.25, 0.25}, {100, 0.5, 0.5}, {200, 1.0, 1.0}}},
      {"curve applies to the value only", QEasingCurve::InQuad, 0.0, true,
       {{100, 0.5, 0.25}, {150, 0.75, 0.5625}, {200, 1.0, 1.0}}},
      {"reverse from the end", QEasingCurve::Linear, 1.0, false, {{50, 0.75, 0.75}, {200, 0.0, 0.0}}},
      {"forward from the middle takes the rest of the time", QEasingCurve::Linear, 0.5, true,
       {{50, 0.75, 0.75}, {100, 1.0, 1.0}, {300, 1.0, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Animation animation(milliseconds(200), c.curve);
    animation.setProgress(c.startAt);
    auto counts = count(animation);
    c.forward ? animation.forward() : animation.reverse();
    int now = 0;
    for (const Point& point : c.points) {
      SCOPED_TRACE(point.at);
      // Points hold absolute times, so the clock advances only by the gap since the previous
      // point.
      clock.advance(milliseconds(point.at - now));
      now = point.at;
      EXPECT_DOUBLE_EQ(animation.progress(), point.progress);
      EXPECT_DOUBLE_EQ(animation.value(), point.value);
    }
    EXPECT_FALSE(animation.isRunning());
    EXPECT_EQ(counts->finished, 1) << "a run finishes once, at its end";
    EXPECT_GT(counts->changed, 1) << "frames in between";
    EXPECT_EQ(clock.pendingTimers(), 0u) << "no ticker once nothing runs";
  }
}

// At 199 ms the run is still going; the last millisecond finishes it without waiting for a later
// frame.
TEST_F(AnimationTest, RunFinishesExactlyAtItsEndEvenBetweenFrames) {
  Animation animation(milliseconds(200));
  auto counts = count(animation);
  animation.forward();
  clock.advance(milliseconds(199));
  EXPECT_EQ(counts->finished, 0);
  clock.advance(milliseconds(1));
  EXPECT_EQ(counts->finished, 1);
}

// With a 100 ms period, wrapping gives 0.3 at 130 ms and 0.5 at 250 ms; back and forth goes down
// after 100 ms (0.7 at 130 ms), hits 0 at 200 ms and is back up to 0.5 at 250 ms.
TEST_F(AnimationTest, RepeatWrapsAndNeverFinishesUntilStopped) {
  struct Case {
    const char* name;
    bool reverse;
    double at130;
    double at250;
  };
  for (const Case& c : {Case{"wraps", false, 0.3, 0.5}, Case{"goes back and forth", true, 0.7, 0.5}}) {
    SCOPED_TRACE(c.name);
    Animation animation(milliseconds(100));
    auto counts = count(animation);
    animation.repeat(c.reverse);
    clock.advance(milliseconds(130));
    EXPECT_NEAR(animation.progress(), c.at130, 1e-9);
    clock.advance(milliseconds(120));
    EXPECT_NEAR(animation.progress(), c.at250, 1e-9);
    EXPECT_TRUE(animation.isRunning());
    animation.stop();
    const double stoppedAt = animation.progress();
    clock.advance(milliseconds(500));
    EXPECT_EQ(animation.progress(), stoppedAt);
    EXPECT_EQ(counts->finished, 0);
    EXPECT_EQ(clock.pendingTimers(), 0u);
  }
}

// The first animation's changed signal deletes the second during the same advance; the second must
// not be ticked after that, while the first still reaches 1.0.
TEST_F(AnimationTest, AnimationDeletedByAnotherOnesSignalIsNotTicked) {
  Animation first(milliseconds(100));
  auto* second = new Animation(milliseconds(100));
  QObject::connect(&first, &Animation::changed, [&second] {
    delete second;
    second = nullptr;
  });
  first.forward();
  second->forward();
  clock.advance(milliseconds(200));
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(first.progress(), 1.0);
}

// Ticks come at 1000, 2000 and 3000 ms; resetting the pointer destroys the timer, and no further
// ticks follow.
TEST_F(AnimationTest, PeriodicTimerTicksEveryPeriodUntilStoppedOrDestroyed) {
  int ticks = 0;
  auto timer = std::make_unique<PeriodicTimer>(milliseconds(1000), [&ticks] { ++ticks; });
  clock.advance(milliseconds(999));
  EXPECT_EQ(ticks, 0);
  clock.advance(milliseconds(1));
  EXPECT_EQ(ticks, 1);
  clock.advance(milliseconds(2500));
  EXPECT_EQ(ticks, 3);
  timer.reset();
  clock.advance(milliseconds(5000));
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock.pendingTimers(), 0u);

  // A tick may end its own timer.
  std::unique_ptr<PeriodicTimer> selfStopping;
  // The tick destroys its own timer, so 500 ms bring only one tick, and no timer is left pending.
  selfStopping = std::make_unique<PeriodicTimer>(milliseconds(100), [&] {
    ++ticks;
    selfStopping.reset();
  });
  clock.advance(milliseconds(500));
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Showing the spinner registers one timer and hiding it removes that timer; 300 ms of clock time
// changes the drawn image.
TEST_F(AnimationTest, SpinnerTurnsWhileShownAndLeavesNoTickerWhenHidden) {
  Spinner spinner(36, 4, Qt::black);
  EXPECT_EQ(spinner.sizeHint(), QSize(36, 36));
  spinner.show();
  EXPECT_EQ(clock.pendingTimers(), 1u);
  const QImage before = spinner.grab().toImage();
  clock.advance(milliseconds(300));
  EXPECT_NE(spinner.grab().toImage(), before) << "it turns";
  spinner.hide();
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

// The callback runs from the event queue after the widget is first shown, once, never inside
// show() itself and never once the widget has been deleted; the QPointer tells whether the widget
// still exists.
TEST(AfterFirstFrameTest, RunsQueuedOnceShownAndNeverForADeletedWidget) {
  struct Case {
    const char* name;
    bool visibleAtCall;
    bool deleteBeforeShow;
    bool deleteBeforeQueueRuns;
    int runs;
  };
  const std::vector<Case> cases = {
      {"hidden, then shown", false, false, false, 1},
      {"already visible", true, false, false, 1},
      {"deleted before it was shown", false, true, false, 0},
      {"deleted after showing, before the queue ran", false, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* widget = new QWidget;
    QPointer<QWidget> guard(widget);
    if (c.visibleAtCall) widget->show();
    int runs = 0;
    afterFirstFrame(widget, [&runs] { ++runs; });
    drainEvents();
    if (!c.visibleAtCall) {
      EXPECT_EQ(runs, 0) << "not before the widget is shown";
      if (c.deleteBeforeShow) {
        delete widget;
      } else {
        widget->show();
        EXPECT_EQ(runs, 0) << "queued, not inside show()";
      }
    }
    // The widget is deleted after show() but before drainEvents runs the queued call.
    if (c.deleteBeforeQueueRuns) delete widget;
    drainEvents();
    EXPECT_EQ(runs, c.runs);
    // Hiding and showing again must not run the callback a second time.
    if (guard) {
      widget->hide();
      widget->show();
      drainEvents();
      EXPECT_EQ(runs, c.runs) << "only the first frame";
      delete widget;
    }
  }
}

}  // namespace
}  // namespace quenvex::ui
