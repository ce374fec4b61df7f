// The web engine's environment, set before the application object exists:
// its profile, cache and runtime folder in the test run's folder, and, only when
// the tests run as root, its sandbox off (the engine refuses root otherwise).
#include <unistd.h>

#include <QByteArray>
#include <QDir>

#include <QFile>

#include "testing/build_path.h"
#include "testing/test_run.h"

namespace {

struct BrowserTestEnvironment {
  BrowserTestEnvironment() {
    const QString home =
        QString::fromStdString(quenvex_test::run_folder(quenvex_test::build_path(QUENVEX_BROWSER_HOME_DIR)));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/runtime")).toUtf8());
    qputenv("QUENVEX_BROWSER_WEB_DIR", QString::fromStdString(quenvex_test::build_path(QUENVEX_BROWSER_WEB_DIR)).toUtf8());
    qputenv("QUENVEX_TINYPROXY_FIXTURE",
            QString::fromStdString(quenvex_test::build_path(QUENVEX_TINYPROXY_FIXTURE)).toUtf8());
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
};

const BrowserTestEnvironment kBrowserTestEnvironment;

}  // namespace
