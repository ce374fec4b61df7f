#pragma once
// Wall-clock time that moves only when a test says so; timers due by the new
// time fire in deadline order, each with the clock at its deadline.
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
    const Key key{now_.toMSecsSinceEpoch() + delay.count(), next_++};
    timers_->emplace(key, std::move(fire));
    started_.push_back(delay);
    return std::make_unique<Handle>(timers_, key);
  }

  void advance(std::chrono::milliseconds by) {
    const qint64 target = now_.toMSecsSinceEpoch() + by.count();
    while (!timers_->empty() && timers_->begin()->first.first <= target) {
      auto due = timers_->extract(timers_->begin());
      now_ = std::max(now_, QDateTime::fromMSecsSinceEpoch(due.key().first, Qt::UTC));
      due.mapped()();
    }
    now_ = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
  }
  // Moves the reading alone, as a clock set by hand does; timers keep their deadlines.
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

  QDateTime now_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  std::uint64_t next_ = 0;
  std::shared_ptr<Timers> timers_ = std::make_shared<Timers>();
  std::vector<std::chrono::milliseconds> started_;
};

}  // namespace quenvex::notifications::test
