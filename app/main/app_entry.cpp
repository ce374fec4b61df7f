// The one entry of libApp.so: the versioned table of functions the host calls.
// Nothing may throw across it.
//
// The host calls create_root_widget synchronously, before its event loop
// runs. The start-up steps are asynchronous, so the entry runs them to their
// end in a local event loop first (nothing is on screen yet), then builds the
// root, then starts the directory refresh without waiting. A failed step is
// a fault: logged, no root, and the host ends the program non-zero.
#include <exception>

#include <QApplication>

#include "engine/app_interface.h"
#include "engine/host_log.h"
#include "main/app_runtime.h"
#include "main/quenvex_app.h"
#include "main/startup.h"
#include "screens/browser/browser_page_entry.h"
#include "ui/style.h"

namespace quenvex::app {
namespace {

void applyLookOnce() {
  static bool applied = false;
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (applied || !application) return;
  ui::applyLook(*application);
  applied = true;
}

void* createRootWidget(const QuenvexHostMessenger* host) noexcept {
  try {
    AppRuntime::start(*host);
    AppRuntime& runtime = *AppRuntime::instance();
    if (const auto failure = prepareServicesBlocking(runtime.localeController())) {
      engine::hostLog("app", "start-up failed: " + failure->toStdString());
      return nullptr;
    }
    applyLookOnce();
    screens::installBrowserPage();
    auto* root = new QuenvexApp(runtime.localeController(), runtime.desktopPreferences());
    refreshDirectoryInBackground();
    return static_cast<QWidget*>(root);
  } catch (const std::exception& e) {
    engine::hostLog("app", std::string("start-up failed: ") + e.what());
    return nullptr;
  }
}

void shutDown() noexcept { AppRuntime::stop(); }

constexpr QuenvexAppInterface kInterface{
    .version = QUENVEX_APP_INTERFACE_VERSION,
    .create_root_widget = &createRootWidget,
    .shut_down = &shutDown,
};

}  // namespace
}  // namespace quenvex::app

extern "C" __attribute__((visibility("default"))) const QuenvexAppInterface* quenvex_app_entry() {
  return &quenvex::app::kInterface;
}
