#pragma once
// The application's time: wall-clock readings and one-shot timers. Every rule
// that waits (the 750 ms retry, the 10 s download limit, the 30 s refresh
// throttle) goes through a Clock, so tests run them on a ManualClock.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QTimeZone>
#include <QCoroTask>

namespace quenvex::app {

// A started timer; destroying it before it fires cancels it.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Now, in UTC.
  virtual QDateTime now() const = 0;
  // Calls `fire` once on the main thread after `delay`, unless the returned
  // handle was destroyed first.
  [[nodiscard]] virtual std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds delay,
                                                                std::function<void()> fire) = 0;

  // Resumes after `delay`.
  QCoro::Task<void> sleep(std::chrono::milliseconds delay);

  // The process's clock: the system clock and QTimer, unless a test
  // installed another one (which must outlive its use).
  static Clock& current();
  static void install(Clock* clock);  // nullptr restores the system clock
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override;
  std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override;
};

// Time that moves only when a test says so. Timers due at or before the new
// time fire in deadline order (ties in start order), each after time has
// reached its deadline.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
  ~ManualClock() override;

  QDateTime now() const override { return now_; }
  std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override;

  void advance(std::chrono::milliseconds by);
  void setNow(QDateTime now) { now_ = std::move(now); }
  // Timers started and not yet fired or cancelled.
  std::size_t pendingTimers() const { return timers_.size(); }
  // When the earliest of them is due; nullopt when none is pending.
  std::optional<QDateTime> nextDeadline() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.deadline;
  }

 private:
  class Handle;
  struct Key {
    QDateTime deadline;
    std::uint64_t sequence;
    friend auto operator<=>(const Key& a, const Key& b) {
      if (auto c = a.deadline.toMSecsSinceEpoch() <=> b.deadline.toMSecsSinceEpoch(); c != 0) return c;
      return a.sequence <=> b.sequence;
    }
  };
  QDateTime now_;
  std::uint64_t nextSequence_ = 0;
  std::map<Key, std::function<void()>> timers_;
  std::shared_ptr<ManualClock*> self_;
};

}  // namespace quenvex::app
