#pragma once
// Waits and peers of the browser's tests.
#include <QFile>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

// QtTest's QTRY_ macros cannot fail a gtest test: on a timeout they wait
// twice as long again and then leave the test body quietly, as a pass. These
// wait the same way and fail through gtest.
#define BROWSER_WAIT_UNTIL(condition, timeoutMs) \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs)) << #condition
#define BROWSER_WAIT_EQ(actual, expected, timeoutMs)                                 \
  do {                                                                               \
    (void)QTest::qWaitFor([&] { return (actual) == (expected); }, timeoutMs);           \
    ASSERT_EQ(actual, expected);                                                     \
  } while (false)

namespace quenvex::screens::test {

// A file the browser's peers wrote (ports, the proxy's request log).
inline QString browserWebFile(const char* name) {
  QFile file(qEnvironmentVariable("QUENVEX_BROWSER_WEB_DIR") + QLatin1Char('/') + QLatin1String(name));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

}  // namespace quenvex::screens::test
