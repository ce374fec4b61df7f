#include "main/app_runtime.h"

#include "services/host_channel.h"

namespace quenvex::app {
namespace {

std::unique_ptr<AppRuntime>& running() {
  static std::unique_ptr<AppRuntime> runtime;
  return runtime;
}

}  // namespace

AppRuntime* AppRuntime::instance() { return running().get(); }

// The services reach the host through the messenger it lent the application.
void AppRuntime::start(const QuenvexHostMessenger& host) {
  running() = std::make_unique<AppRuntime>(host);
  HostChannels::install(&running()->messenger());
}

void AppRuntime::stop() {
  HostChannels::install(nullptr);
  running().reset();
}

}  // namespace quenvex::app
