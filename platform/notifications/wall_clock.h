#pragma once
// The time the notification scheduler runs on: wall-clock readings and
// one-shot timers. The application hands in its own clock, so tests move
// time by hand.
#include <chrono>
#include <functional>
#include <memory>

#include <QDateTime>

namespace quenvex::notifications {

// A started timer; destroying it before it fires cancels it.
class WallClockTimer {
 public:
  virtual ~WallClockTimer() = default;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual QDateTime now() const = 0;
  // Calls `fire` once on the main thread after `delay`, unless the returned
  // handle was destroyed first.
  [[nodiscard]] virtual std::unique_ptr<WallClockTimer> startTimer(std::chrono::milliseconds delay,
                                                                   std::function<void()> fire) = 0;
};

}  // namespace quenvex::notifications
