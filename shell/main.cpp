// Program entry: the application library, the application object, one
// instance per user, the main window; the process ends with the event loop's
// exit code, which closing the last window brings about, without waiting for
// API requests that still run.
#include <QApplication>
#include <QFileOpenEvent>
#include <QUrl>

#include "engine/app_library.h"
#include "engine/engine.h"
#include "engine/host_log.h"
#include "shell/app_delegate.h"
#include "shell/display_check.h"
#include "shell/main_window.h"
#include "shell/process_end.h"
#include "singleinstance/single_instance.h"

namespace {

// The links a start was given: its arguments that are not options.
QStringList linksFromArguments(const QStringList& arguments) {
  QStringList links;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].isEmpty() && !arguments[i].startsWith(QLatin1Char('-'))) links.append(arguments[i]);
  }
  return links;
}

// One instance per user, the application layer and its window, until the
// last window closes; everything here is gone when it returns.
int runUntilClosed(quenvex::engine::AppLibrary library) {
  using namespace quenvex;
  // A later start hands its links to the running one and ends.
  singleinstance::SingleInstance instance;
  if (!instance.tryBecomePrimary()) {
    const bool handedOver = instance.sendToPrimary(linksFromArguments(QApplication::arguments()));
    engine::hostLog("shell", handedOver ? "already running: links handed over" : "already running");
    return handedOver ? 0 : 1;
  }
  // Links handed over reach the application as the platform's file-open
  // events; the one this start was given it reads from the arguments.
  instance.setLinkHandler(
      [](const QString& link) { QCoreApplication::postEvent(qApp, new QFileOpenEvent(QUrl(link))); });
  shell::AppDelegate delegate(*qApp);
  // Declared before the window: the application shuts down after its root
  // widget has gone with the window.
  engine::Engine engine(std::move(library));
  shell::MainWindow window(engine);
  if (!window.centralWidget()) {
    engine::hostLog("shell", "the application did not start");
    return 1;
  }
  window.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quenvex;
  if (auto missing = shell::missingDisplay()) {
    engine::hostLog("shell", *missing);
    return 1;
  }
  // Loading creates no Qt object, so a broken library is reported before Qt
  // has anything to say.
  auto library = engine::AppLibrary::load(engine::appLibraryPath());
  if (!library) {
    engine::hostLog("engine", library.error().text());
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName("quenvex");
  QApplication::setApplicationVersion(QUENVEX_VERSION);
  // API requests still running are not waited for.
  return shell::endProcess(runUntilClosed(std::move(*library)));
}
