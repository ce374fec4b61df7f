#pragma once
// Waits and peers of the browser's tests.
#include <functional>

#include <QDir>
#include <QWidget>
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

// The browser page's states as pictures, in English and Persian (right to
// left), under the peers' folder: shots/<name>.<language>.png. The window
// goes back to English afterwards.
inline void saveBrowserShots(QWidget* window, const std::function<void(const QString&)>& setLanguage,
                             const char* name) {
  const QString folder = qEnvironmentVariable("QUENVEX_BROWSER_WEB_DIR") + QStringLiteral("/shots");
  QDir().mkpath(folder);
  for (const char* language : {"en", "fa"}) {
    setLanguage(QString::fromLatin1(language));
    QTest::qWait(50);
    window->grab().save(QStringLiteral("%1/%2.%3.png").arg(folder, QLatin1String(name), QLatin1String(language)));
  }
  setLanguage(QStringLiteral("en"));
}

}  // namespace quenvex::screens::test
