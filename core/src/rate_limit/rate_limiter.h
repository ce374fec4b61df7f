#pragma once
// A token bucket that paces the bytes of a stream. Shared by reference
// counting; several streams may draw from one bucket.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "runtime/clock.h"

namespace quenvex::rate_limit {

struct RateLimiterError {
  enum class Kind { ZeroRate };
  Kind kind;
  // "rate limiter rate must be greater than 0".
  std::string display() const;
  std::string debug() const;
  friend bool operator==(const RateLimiterError&, const RateLimiterError&) = default;
};

class RateLimiter {
 public:
  // Starts with a full bucket. A rate of 0 would never refill: refused.
  static std::expected<std::shared_ptr<RateLimiter>, RateLimiterError> create(
      std::uint64_t rate, std::uint64_t capacity,
      std::shared_ptr<runtime::Clock> clock = runtime::system_clock());

  // Completes when `n` bytes may pass. A request larger than the bucket
  // passes once the bucket is full and leaves it in debt by the excess.
  asio::awaitable<void> acquire(std::uint64_t n);

  std::uint64_t rate() const { return rate_; }
  std::uint64_t capacity() const { return capacity_; }
  double tokens() const;

 private:
  // Only create() makes one: it refuses a zero rate.
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  RateLimiter(Passkey, std::uint64_t rate, std::uint64_t capacity, std::shared_ptr<runtime::Clock> clock);

 private:
  // Takes the bytes if the bucket allows; otherwise the time to wait.
  std::optional<runtime::Duration> try_take(std::uint64_t n);

  const std::uint64_t rate_;
  const std::uint64_t capacity_;
  std::shared_ptr<runtime::Clock> clock_;
  mutable std::mutex mutex_;
  double tokens_;
  runtime::Instant last_refill_;
};

}  // namespace quenvex::rate_limit
