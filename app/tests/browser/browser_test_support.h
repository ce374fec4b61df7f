#pragma once
// Waits and peers of the browser's tests.
#include <functional>

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "testing/test_run.h"

// QTest::qWaitFor sleeps 10 ms between passes of the event loop, and the web
// engine's browser side runs its tasks on this thread's event loop: a load's
// hundreds of hops would each wait out a sleep. These waits run a real event
// loop, which wakes at once for every posted task, and fail through gtest
// (QtTest's QTRY_ macros leave a gtest test body quietly, as a pass).
#define BROWSER_WAIT_UNTIL(condition, timeoutMs) \
  ASSERT_TRUE(quenvex::screens::test::browserWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs)) << #condition
#define BROWSER_WAIT_EQ(actual, expected, timeoutMs)                                                       \
  do {                                                                                                     \
    (void)quenvex::screens::test::browserWaitFor([&] { return (actual) == (expected); }, timeoutMs);       \
    ASSERT_EQ(actual, expected);                                                                           \
  } while (false)

namespace quenvex::screens::test {

// Runs the event loop until `condition` holds (checked every few
// milliseconds) or `timeoutMs` has passed; whether it holds at the end.
inline bool browserWaitFor(const std::function<bool()>& condition, int timeoutMs) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  return condition();
}

// Runs the event loop for `ms` milliseconds.
inline void browserWait(int ms) { (void)browserWaitFor([] { return false; }, ms); }

// Where the browser's peers of this test run keep a file or folder of theirs
// (common/testing/test_run.h).
inline QString browserWebPath(const char* name) {
  return QString::fromStdString(quenvex_test::run_file(
      (qEnvironmentVariable("QUENVEX_BROWSER_WEB_DIR") + QLatin1Char('/') + QLatin1String(name)).toStdString()));
}

// A file the browser's peers wrote (ports, the proxy's request log).
inline QString browserWebFile(const char* name) {
  QFile file(browserWebPath(name));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// The local test pages, through the proxy: the engine sends no loopback
// address to a proxy, and tinyproxy knows no test names; 0.0.0.0 reaches this
// host on Linux.
inline QString browserPages() { return QStringLiteral("http://0.0.0.0:") + browserWebFile("nginx.port"); }
inline int browserProxyPort() { return browserWebFile("tinyproxy.port").toInt(); }
// tinyproxy's log: a "Request (file descriptor N): GET http://..." line a request.
inline QString browserProxyLog() { return browserWebFile("tinyproxy.log"); }

// Runs tinyproxy's fixture script: "stop" leaves its port dead, "restart"
// brings it back on another port. Whether the script succeeded.
inline bool browserProxyFixture(const char* command) {
  QProcess script;
  script.start(QStringLiteral(QUENVEX_PYTHON3),
               {qEnvironmentVariable("QUENVEX_TINYPROXY_FIXTURE"), QString::fromLatin1(command),
                qEnvironmentVariable("QUENVEX_BROWSER_WEB_DIR")});
  return script.waitForFinished(30000) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// The browser page's states as pictures, in English and Persian (right to
// left), in this run's folder of the peers: shots/<name>.<language>.png. The
// window goes back to English afterwards.
inline void saveBrowserShots(QWidget* window, const std::function<void(const QString&)>& setLanguage,
                             const char* name) {
  const QString folder = browserWebPath("shots");
  QDir().mkpath(folder);
  for (const char* language : {"en", "fa"}) {
    setLanguage(QString::fromLatin1(language));
    browserWait(50);
    window->grab().save(QStringLiteral("%1/%2.%3.png").arg(folder, QLatin1String(name), QLatin1String(language)));
  }
  setLanguage(QStringLiteral("en"));
}

}  // namespace quenvex::screens::test
