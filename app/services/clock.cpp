#include "services/clock.h"

#include <algorithm>
#include <coroutine>

#include <QTimer>

namespace quenvex::app {
namespace {

Clock* installedClock = nullptr;

// The timer belongs to a context object of the handle: destroying the handle,
// even from inside `fire`, cancels or ends it cleanly. QTimer counts in a
// signed 32-bit number of milliseconds (about 24.8 days): a longer wait is
// made of steps of at most a day, each re-armed from the monotonic clock.
class QtTimerHandle final : public TimerHandle {
 public:
  static constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24);

  QtTimerHandle(std::chrono::milliseconds delay, std::function<void()> fire)
      : deadline_(deadlineAfter(delay)), fire_(std::move(fire)) {
    arm();
  }

 private:
  void arm() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left > kLongestStep) {
      QTimer::singleShot(kLongestStep, &context_, [this] { arm(); });
      return;
    }
    QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), &context_, fire_);
  }

  // Saturates rather than wrapping past the clock's range.
  static std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds delay) {
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
    return now + std::clamp(delay, std::chrono::milliseconds(0), room);
  }

  std::chrono::steady_clock::time_point deadline_;
  std::function<void()> fire_;
  QObject context_;
};

// Suspends until the clock's timer fires; the handle lives in the frame, so a
// destroyed sleeper leaves no timer behind.
struct SleepAwaiter {
  Clock& clock;
  std::chrono::milliseconds delay;
  std::unique_ptr<TimerHandle> timer;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    timer = clock.startTimer(delay, [waiting] { waiting.resume(); });
  }
  void await_resume() noexcept {}
};

}  // namespace

QCoro::Task<void> Clock::sleep(std::chrono::milliseconds delay) { co_await SleepAwaiter{*this, delay, nullptr}; }

Clock& Clock::current() {
  static SystemClock system;
  return installedClock ? *installedClock : system;
}

void Clock::install(Clock* clock) { installedClock = clock; }

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::unique_ptr<TimerHandle> SystemClock::startTimer(std::chrono::milliseconds delay, std::function<void()> fire) {
  return std::make_unique<QtTimerHandle>(delay, std::move(fire));
}

class ManualClock::Handle final : public TimerHandle {
 public:
  Handle(std::weak_ptr<ManualClock*> clock, Key key) : clock_(std::move(clock)), key_(std::move(key)) {}
  ~Handle() override {
    if (auto clock = clock_.lock()) (*clock)->timers_.erase(key_);
  }

 private:
  std::weak_ptr<ManualClock*> clock_;
  Key key_;
};

ManualClock::ManualClock(QDateTime start) : now_(std::move(start)), self_(std::make_shared<ManualClock*>(this)) {}

ManualClock::~ManualClock() {
  if (installedClock == this) installedClock = nullptr;
}

std::unique_ptr<TimerHandle> ManualClock::startTimer(std::chrono::milliseconds delay, std::function<void()> fire) {
  Key key{now_.addMSecs(std::max<qint64>(0, delay.count())), nextSequence_++};
  timers_.emplace(key, std::move(fire));
  return std::make_unique<Handle>(self_, key);
}

void ManualClock::advance(std::chrono::milliseconds by) {
  const QDateTime target = now_.addMSecs(by.count());
  while (!timers_.empty() && timers_.begin()->first.deadline <= target) {
    auto due = timers_.extract(timers_.begin());
    if (due.key().deadline > now_) now_ = due.key().deadline;
    due.mapped()();  // may start or cancel other timers
  }
  now_ = target;
}

}  // namespace quenvex::app
