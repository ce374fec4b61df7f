/*
 * Adds Clock's Unix-time helpers, the real clock's timer sleep, a shared system clock and rounding
 * of fractional seconds.
 */
#include "runtime/clock.h"

#include <cmath>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quenvex::runtime {

std::uint64_t Clock::unix_seconds() const {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
  // Wall times before the epoch read as 0 instead of wrapping to a huge unsigned value.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::uint64_t Clock::unix_millis() const {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

asio::awaitable<void> SystemClock::sleep_until(Instant deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

std::shared_ptr<Clock> system_clock() {
  // Made once, on first call, and shared by every caller.
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

Duration seconds_ceil(double seconds) {
  // The negated test sends NaN to zero as well as zero and negative values.
  if (!(seconds > 0)) return Duration::zero();
  return std::chrono::ceil<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace quenvex::runtime
