/*
 * Implements the token bucket. create() refuses a zero rate. try_take() refills by elapsed time
 * under the mutex, then either takes the bytes or returns how long to wait. acquire() sleeps on
 * the clock and retries until a take succeeds.
 */
#include "rate_limit/rate_limiter.h"

#include <algorithm>

namespace quenvex::rate_limit {

std::string RateLimiterError::display() const {
  switch (kind) {
    case Kind::ZeroRate: return "rate limiter rate must be greater than 0";
  }
  return "rate limiter error";
}

std::string RateLimiterError::debug() const {
  switch (kind) {
    case Kind::ZeroRate: return "ZeroRate";
  }
  return "RateLimiterError";
}

std::expected<std::shared_ptr<RateLimiter>, RateLimiterError> RateLimiter::create(
    std::uint64_t rate, std::uint64_t capacity, std::shared_ptr<runtime::Clock> clock) {
  if (rate == 0) return std::unexpected(RateLimiterError{RateLimiterError::Kind::ZeroRate});
  return std::make_shared<RateLimiter>(Passkey{}, rate, capacity, std::move(clock));
}

RateLimiter::RateLimiter(Passkey, std::uint64_t rate, std::uint64_t capacity,
                         std::shared_ptr<runtime::Clock> clock)
    : rate_(rate),
      capacity_(capacity),
      clock_(std::move(clock)),
      tokens_(static_cast<double>(capacity)),
      last_refill_(clock_->now()) {}

double RateLimiter::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

std::optional<runtime::Duration> RateLimiter::try_take(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  const auto now = clock_->now();
  // Clamped at zero, so a clock reading earlier than the last refill never drains the bucket.
  const double elapsed = std::max(0.0, std::chrono::duration<double>(now - last_refill_).count());
  tokens_ = std::min(tokens_ + static_cast<double>(rate_) * elapsed, static_cast<double>(capacity_));
  last_refill_ = now;
  // Capping the need at capacity lets an oversized request pass once the bucket is full; otherwise
  // it could never be met.
  const double want = static_cast<double>(std::min(n, capacity_));
  if (tokens_ >= want) {
    tokens_ -= static_cast<double>(n);  // the full n: an oversized request leaves debt
    return std::nullopt;
  }
  // With rate 100, 10 tokens and n 30, the wait is (30 - 10) / 100 = 0.2 s, rounded up.
  return runtime::seconds_ceil((want - tokens_) / static_cast<double>(rate_));
}

asio::awaitable<void> RateLimiter::acquire(std::uint64_t n) {
  // Zero bytes return at once without touching the bucket. Otherwise the loop retries after each
  // sleep, because another stream may take the refilled tokens first.
  if (n == 0) co_return;
  while (auto wait = try_take(n)) co_await clock_->sleep_for(*wait);
}

}  // namespace quenvex::rate_limit
