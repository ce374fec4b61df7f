// Closing the last window ends the program even while an API request is
// blocked in the core: nothing waits for its worker.
#include <gtest/gtest.h>

#include <QProcess>

#include "testing/build_path.h"

namespace {

TEST(ClosingTheLastWindow, EndsTheProgramWhileAnApiRequestRuns) {
  QProcess host;
  host.setProgram(QString::fromStdString(quenvex_test::build_path(CLOSING_HOST_PATH)));
  host.start();
  ASSERT_TRUE(host.waitForStarted());
  // A guard against a hang: the request never ends, so a program that waits
  // for it never does either.
  if (!host.waitForFinished(20000)) {
    host.kill();
    host.waitForFinished();
    FAIL() << "the program did not end: " << host.readAllStandardOutput().toStdString();
  }
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
  EXPECT_EQ(host.readAllStandardOutput().toStdString(),
            "request running\n"
            "[quenvex] [shell] closing with 1 API request(s) unanswered\n");
}

}  // namespace
