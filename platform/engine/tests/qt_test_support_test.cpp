// The helper that runs a Qt coroutine in a test: a task it gave up on fails
// its test and may end later, touching nothing of the wait it left.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoroTimer>

#include "qt_test_support.h"

namespace quenvex::engine {
namespace {

using namespace std::chrono_literals;
using test::runTask;

QCoro::Task<int> valueAfter(QTimer& timer, int value) {
  co_await timer;
  co_return value;
}

TEST(RunTaskTest, ATaskThatOverrunsItsLimitFailsAndLaterTouchesNoLaterWait) {
  QTimer late;
  late.setSingleShot(true);
  late.start(200ms);
  {
    testing::TestPartResultArray failures;
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    EXPECT_THROW(runTask(valueAfter(late, 1), 1ms), std::runtime_error);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  }
  // The first task ends during this wait, which must still be this task's.
  QTimer next;
  next.setSingleShot(true);
  next.start(400ms);
  EXPECT_EQ(runTask(valueAfter(next, 2)), 2);
  EXPECT_FALSE(late.isActive());
}

}  // namespace
}  // namespace quenvex::engine
