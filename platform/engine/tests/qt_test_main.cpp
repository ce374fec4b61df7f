// main() of the Qt test programs: one QApplication for the whole run, gone
// before static destruction. Offscreen also when the build lists the tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  quenvex::engine::test::settleBeforeExit();
  return result;
}
