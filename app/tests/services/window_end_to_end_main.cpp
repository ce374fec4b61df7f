// The entry point of the programs that run the whole window end to end: the
// application object lives for all of the cases, and the host's threads
// settle before the process ends.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  quenvex::engine::test::settleBeforeExit();
  return result;
}
