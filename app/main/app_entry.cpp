// The one entry of libApp.so: the versioned table of functions the host calls.
// Nothing may throw across it.
#include <exception>

#include "engine/app_interface.h"
#include "engine/host_log.h"
#include "main/app_runtime.h"
#include "main/root_widget.h"

namespace quenvex::app {
namespace {

void* createRootWidget(const QuenvexHostMessenger* host) noexcept {
  try {
    AppRuntime::start(*host);
    return static_cast<QWidget*>(new RootWidget());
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
