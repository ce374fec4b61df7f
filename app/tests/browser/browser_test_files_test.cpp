// The browser tests' own files, the web engine's home (profile, cache) and
// the screenshots, are the test run's: two runs of one build tree at once
// never write over each other's.
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include "browser_test_support.h"

namespace quenvex::screens::test {
namespace {

TEST(BrowserTestFiles, StayInTheRunsOwnFolder) {
  const QString run = qEnvironmentVariable("QUENVEX_TEST_RUN_DIR");
  ASSERT_FALSE(run.isEmpty()) << "not in a test run";
  EXPECT_TRUE(qEnvironmentVariable("HOME").startsWith(run + QLatin1Char('/'))) << qPrintable(qEnvironmentVariable("HOME"));
  QWidget window;
  window.resize(40, 30);
  saveBrowserShots(&window, [](const QString&) {}, "run_folder_check");
  const QString shot = browserWebPath("shots") + QStringLiteral("/run_folder_check.en.png");
  EXPECT_TRUE(shot.startsWith(run + QLatin1Char('/'))) << qPrintable(shot);
  EXPECT_TRUE(QFile::exists(shot)) << qPrintable(shot);
  for (const char* language : {"en", "fa"}) {
    QFile::remove(browserWebPath("shots") + QStringLiteral("/run_folder_check.%1.png").arg(QLatin1String(language)));
  }
}

}  // namespace
}  // namespace quenvex::screens::test
