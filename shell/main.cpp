// Program entry: the application library, the application object, the main
// window; the process ends with the event loop's exit code, which closing the
// last window brings about.
#include <QApplication>

#include "engine/app_library.h"
#include "engine/engine.h"
#include "engine/host_log.h"
#include "shell/app_delegate.h"
#include "shell/display_check.h"
#include "shell/main_window.h"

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
  shell::AppDelegate delegate(application);
  // Declared before the window: the application shuts down after its root
  // widget has gone with the window.
  engine::Engine engine(std::move(*library));
  shell::MainWindow window(engine);
  window.show();
  return application.exec();
}
