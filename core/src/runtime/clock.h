#pragma once
// Time as the core sees it. Every rule that depends on time (cooldowns,
// backoffs, rotation, deadlines, metrics buckets) reads it from a Clock, so
// tests can drive the same code with ManualClock in milliseconds.
#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

namespace quenvex::runtime {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time: cooldowns, deadlines, idleness.
  virtual Instant now() const = 0;
  // Wall-clock time: metrics buckets and time-based tokens.
  virtual WallTime wall_now() const = 0;
  // Completes at `deadline` on the calling coroutine's executor. Honours
  // asio cancellation: a cancelled sleep throws asio's operation_aborted.
  virtual asio::awaitable<void> sleep_until(Instant deadline) = 0;

  asio::awaitable<void> sleep_for(Duration d) { return sleep_until(now() + d); }

  std::uint64_t unix_seconds() const;
  std::uint64_t unix_millis() const;
};

// The real clocks and asio's steady timer.
class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  asio::awaitable<void> sleep_until(Instant deadline) override;
};

std::shared_ptr<Clock> system_clock();

// Converts fractional seconds to a clock duration, rounding up so a sleep
// never ends before the wanted moment.
Duration seconds_ceil(double seconds);

}  // namespace quenvex::runtime
