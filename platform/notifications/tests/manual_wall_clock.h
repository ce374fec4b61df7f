#pragma once
// Time that moves only when a test says so. Timers count monotonic time, as
// real ones do: advance() moves both readings, setNow() only the wall clock
// (a clock set by hand, or a machine that slept). Timers due by the new time
// fire in deadline order.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "notifications/wall_clock.h"

namespace quenvex::notifications::test {

class ManualWallClock final : public WallClock {
 public:
  QDateTime now() const override { return now_; }

  std::unique_ptr<WallClockTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override {
    const Key key{monotonic_ + delay.count(), next_++};
    timers_->emplace(key, std::move(fire));
    started_.push_back(delay);
    return std::make_unique<Handle>(timers_, key);
  }

  void advance(std::chrono::milliseconds by) {
    const qint64 target = monotonic_ + by.count();
    while (!timers_->empty() && timers_->begin()->first.first <= target) {
      auto due = timers_->extract(timers_->begin());
      step(due.key().first);
      due.mapped()();
    }
    step(target);
  }
  void setNow(QDateTime now) { now_ = std::move(now); }

  std::size_t pendingTimers() const { return timers_->size(); }
  // Every wait handed to startTimer, in order.
  const std::vector<std::chrono::milliseconds>& startedWaits() const { return started_; }

 private:
  using Key = std::pair<qint64, std::uint64_t>;
  using Timers = std::map<Key, std::function<void()>>;

  class Handle final : public WallClockTimer {
   public:
    Handle(std::weak_ptr<Timers> timers, Key key) : timers_(std::move(timers)), key_(key) {}
    ~Handle() override {
      if (auto timers = timers_.lock()) timers->erase(key_);
    }

   private:
    std::weak_ptr<Timers> timers_;
    Key key_;
  };

  void step(qint64 monotonic) {
    if (monotonic <= monotonic_) return;
    now_ = now_.addMSecs(monotonic - monotonic_);
    monotonic_ = monotonic;
  }

  QDateTime now_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  qint64 monotonic_ = 0;
  std::uint64_t next_ = 0;
  std::shared_ptr<Timers> timers_ = std::make_shared<Timers>();
  std::vector<std::chrono::milliseconds> started_;
};

}  // namespace quenvex::notifications::test
