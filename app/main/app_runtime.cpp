/*
 * Keeps the single running AppRuntime behind a function-local owning pointer. start replaces it
 * and points HostChannels at its messenger; stop unhooks the channels, destroys the runtime and
 * then closes the direct HTTPS connections.
 */
#include "main/app_runtime.h"

#include "desktop/portal_desktop_preferences.h"
#include "services/direct_https.h"
#include "services/host_channel.h"

namespace quenvex::app {
namespace {

std::unique_ptr<AppRuntime>& running() {
  static std::unique_ptr<AppRuntime> runtime;
  return runtime;
}

}  // namespace

AppRuntime::AppRuntime(const QuenvexHostMessenger& host)
    : messenger_(host),
      vpn_(messenger_, kVpnChannelName),
      push_(messenger_, kPushChannelName),
      desktop_(std::make_shared<desktop::PortalDesktopPreferences>()) {}

AppRuntime::~AppRuntime() = default;

AppRuntime* AppRuntime::instance() { return running().get(); }

// The services reach the host through the messenger it lent the application.
void AppRuntime::start(const QuenvexHostMessenger& host) {
  // The new runtime is fully built before assignment destroys any previous one.
  running() = std::make_unique<AppRuntime>(host);
  HostChannels::install(&running()->messenger());
}

void AppRuntime::stop() {
  // Unhooked first, so HostChannels no longer holds the messenger's address once reset destroys
  // it.
  HostChannels::install(nullptr);
  running().reset();
  DirectHttps::closeConnections();
}

}  // namespace quenvex::app
