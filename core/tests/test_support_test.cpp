// The one way tests run a coroutine: one given up on fails its test and may
// end in a later run on the same context, touching nothing of the run it left.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "test_support.h"

namespace quenvex {
namespace {
using namespace std::chrono_literals;

asio::awaitable<int> value_after(std::chrono::milliseconds delay, int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

TEST(TestRun, ACoroutineThatOverrunsItsLimitFailsAndLaterTouchesNoLaterRun) {
  asio::io_context io;
  {
    testing::TestPartResultArray failures;
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    EXPECT_THROW(test::run(io, value_after(200ms, 1), {.limit = 1ms}), std::runtime_error);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  }
  // The first coroutine ends during this run, which must still be this one's.
  EXPECT_EQ(test::run(io, value_after(400ms, 2)), 2);
}

}  // namespace
}  // namespace quenvex
