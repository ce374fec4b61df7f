// Token-bucket timing on the manual clock.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "rate_limit/rate_limiter.h"
#include "test_support.h"

namespace quenvex::rate_limit {
namespace {
using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

class Limiter : public ::testing::Test {
 protected:
  test::FakeEnv f;
  std::shared_ptr<RateLimiter> make(std::uint64_t rate, std::uint64_t capacity) {
    return RateLimiter::create(rate, capacity, f.clock).value();
  }
  // Fake-clock seconds that `acquire(n)` took.
  double time_acquire(RateLimiter& l, std::uint64_t n) {
    auto start = f.clock->now();
    test::run_on_clock(*f.clock, [&]() -> asio::awaitable<void> { co_await l.acquire(n); });
    return Seconds(f.clock->now() - start).count();
  }
};

TEST_F(Limiter, RefusesZeroRate) {
  auto r = RateLimiter::create(0, 100, f.clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "rate limiter rate must be greater than 0");
}

TEST_F(Limiter, ZeroBytesPassAtOnceAndLeaveTheBucket) {
  auto l = make(1000, 1000);
  EXPECT_EQ(time_acquire(*l, 0), 0.0);
  EXPECT_EQ(l->tokens(), 1000.0);
}

TEST_F(Limiter, OversizedRequestPassesOnAFullBucketAndLeavesDebt) {
  auto l = make(1000, 1000);
  EXPECT_EQ(time_acquire(*l, 3000), 0.0);
  EXPECT_EQ(l->tokens(), -2000.0);
  double waited = time_acquire(*l, 1);
  EXPECT_GE(waited, 2.001);
  EXPECT_LT(waited, 2.0011);
}

TEST_F(Limiter, EmptyBucketWaitsForTheMissingTokens) {
  auto l = make(500, 1000);
  EXPECT_EQ(time_acquire(*l, 1000), 0.0);
  double waited = time_acquire(*l, 100);
  EXPECT_GE(waited, 0.2);
  EXPECT_LT(waited, 0.2001);
}

TEST_F(Limiter, IdleTimeNeverFillsBeyondCapacity) {
  auto l = make(1000, 1000);
  EXPECT_EQ(time_acquire(*l, 1000), 0.0);
  f.clock->advance(1h);
  EXPECT_EQ(time_acquire(*l, 1), 0.0);
  EXPECT_EQ(l->tokens(), 999.0);
}

TEST_F(Limiter, ConcurrentWaitersAllPass) {
  auto l = make(100, 100);
  asio::io_context io;
  int done = 0;
  const auto start = f.clock->now();
  for (int i = 0; i < 3; ++i)
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { co_await l->acquire(100); ++done; },
                   asio::detached);
  ASSERT_TRUE(f.clock->run_advancing(io, [&] { return done == 3; }));
  // 300 bytes at 100 per second with 100 in the bucket: about 2 s.
  EXPECT_GE(f.clock->now() - start, 2s);
  EXPECT_LT(f.clock->now() - start, 2100ms);
}

}  // namespace
}  // namespace quenvex::rate_limit
