// Token-bucket timing on the manual clock.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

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
    // value() assumes the given rate and capacity pass create's checks.
    return RateLimiter::create(rate, capacity, f.clock).value();
  }
  // Fake-clock seconds that `acquire(n)` took.
  double time_acquire(RateLimiter& l, std::uint64_t n) {
    // acquire runs to the end on the manual clock, so the span measured is fake time that run
    // advanced for acquire's sleeps, not wall time.
    auto start = f.clock->now();
    test::run([&]() -> asio::awaitable<void> { co_await l.acquire(n); }(), f.in_memory());
    return Seconds(f.clock->now() - start).count();
  }
};

TEST_F(Limiter, RefusesZeroRate) {
  // A rate of 0 fails at creation with an error rather than yielding a limiter.
  auto r = RateLimiter::create(0, 100, f.clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "rate limiter rate must be greater than 0");
}

TEST_F(Limiter, ZeroBytesPassAtOnceAndLeaveTheBucket) {
  auto l = make(1000, 1000);
  // Acquiring 0 neither waits nor takes tokens, and a new bucket starts full at its capacity.
  EXPECT_EQ(time_acquire(*l, 0), 0.0);
  EXPECT_EQ(l->tokens(), 1000.0);
}

TEST_F(Limiter, WaitsForTheMissingTokensAfterDrainOrDebt) {
  struct Case {
    const char* name;
    std::uint64_t rate, capacity, first;
    double tokens_after_first;
    std::uint64_t then;
    double wait;  // at least this, less than 0.1 ms more
  };
  // debt: at 1000/s with a full bucket of 1000, taking 3000 leaves -2000, so one more byte needs
  // 2001 tokens, which is 2.001 s. drained: at 500/s, taking the full 1000 leaves 0, and 100 more
  // take 100/500 = 0.2 s.
  const Case cases[] = {
      // An oversized request passes on a full bucket and leaves debt.
      {"debt", 1000, 1000, 3000, -2000.0, 1, 2.001},
      {"drained", 500, 1000, 1000, 0.0, 100, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = make(c.rate, c.capacity);
    EXPECT_EQ(time_acquire(*l, c.first), 0.0);
    EXPECT_EQ(l->tokens(), c.tokens_after_first);
    const double waited = time_acquire(*l, c.then);
    EXPECT_GE(waited, c.wait);
    // The upper bound allows only a tiny margin over the exact refill time.
    EXPECT_LT(waited, c.wait + 0.0001);
  }
}

TEST_F(Limiter, IdleTimeNeverFillsBeyondCapacity) {
  auto l = make(1000, 1000);
  EXPECT_EQ(time_acquire(*l, 1000), 0.0);
  // An hour idle at 1000/s would add 3.6 million tokens, but refill stops at capacity, so taking
  // one byte leaves 999.
  f.clock->advance(1h);
  EXPECT_EQ(time_acquire(*l, 1), 0.0);
  EXPECT_EQ(l->tokens(), 999.0);
}

TEST_F(Limiter, ConcurrentWaitersAllPass) {
  using namespace asio::experimental::awaitable_operators;
  auto l = make(100, 100);
  const auto start = f.clock->now();
  // All three acquires run at once. The first takes the full bucket and the other two need 100
  // tokens each at 100/s, so the total is about 2 s of fake time. The upper bound shows the last
  // waiter ends close to that.
  test::run(l->acquire(100) && l->acquire(100) && l->acquire(100), f.in_memory());
  // 300 bytes at 100 per second with 100 in the bucket: about 2 s.
  EXPECT_GE(f.clock->now() - start, 2s);
  EXPECT_LT(f.clock->now() - start, 2100ms);
}

}  // namespace
}  // namespace quenvex::rate_limit
