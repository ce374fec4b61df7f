#include "shell/system_extension_activator.h"

#include <QCoreApplication>

#include "engine/host_log.h"
#include "shell/main_thread.h"
#include "sysext/installation_check.h"

namespace quenvex::shell {

std::shared_ptr<SystemExtensionActivator> SystemExtensionActivator::create(
    Completion completion, std::filesystem::path providerExecutable) {
  return std::shared_ptr<SystemExtensionActivator>(
      new SystemExtensionActivator(std::move(completion), std::move(providerExecutable)));
}

void SystemExtensionActivator::activate(const std::string&) {
  // The identifier names the one extension there is: the configured provider.
  retain_ = shared_from_this();
  postToMainThread([self = retain_] { self->check(); });
}

void SystemExtensionActivator::check() {
  if (auto missing = sysext::missingProviderError(providerExecutable_)) {
    failed(*missing);
    return;
  }
  // While the probe runs, its completion alone keeps this activator alive: a
  // probe that never reports goes with its process (a child of the
  // application), and this activator with it.
  sysext::probeProviderVersion(
      providerExecutable_, QCoreApplication::instance(),
      [self = std::move(retain_)](sysext::InstalledProvider installed) { self->finished(installed.version); });
}

void SystemExtensionActivator::finished(const std::optional<std::string>& installedVersion) {
  const std::string offered = sysext::expectedProviderVersion();
  // Nothing is installed or replaced here: the provider is installed apart,
  // so a version other than the one this host expects is only noted.
  if (installedVersion && *installedVersion != offered) {
    engine::hostLog("sysext", "installed provider version " + *installedVersion + " differs from the expected " + offered);
  }
  engine::hostLog("sysext", "activation finished result=0");
  auto keepAlive = std::move(retain_);
  completion_(std::nullopt, false);
}

void SystemExtensionActivator::failed(const std::string& error) {
  engine::hostLog("sysext", "activation FAILED: " + error);
  auto keepAlive = std::move(retain_);
  completion_(error, true);
}

}  // namespace quenvex::shell
