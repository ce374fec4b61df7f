// main() of the secure-storage tests: keychain jobs report through the Qt
// event loop, so a QCoreApplication runs for the whole program.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
