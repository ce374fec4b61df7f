#pragma once
// The real host in the test's process: its VPN and push channels on a host
// messenger, as the program opens them, with no tunnel provider installed.
// The services reach it through HostChannels, so every "httpRequest" goes
// through the host's bridge, the core and the test node to the API origin.
#include <memory>

#include <QTemporaryDir>

#include "engine/host_messenger.h"
#include "shell/push_channel.h"
#include "shell/push_notification_bridge.h"
#include "shell/vpn_channel.h"
#include "shell/vpn_manager.h"

namespace quenvex::app::test {

class RealHost {
 public:
  RealHost()
      : manager_(shell::VpnManager::create(shell::VpnManagerSetup{
            .store = std::make_shared<netext::ConfigurationStore>(path("tunnel-provider.json")),
            .providerExecutable = path("no-provider"),
            .sharedSettingsFile = path("shared.json"),
            .runtimeDirectory = dir_.path().toStdString()})),
        push_(std::make_shared<shell::PushNotificationBridge>()) {
    shell::openVpnChannel(messenger_, shell::VpnMethodHandler([manager = manager_]() -> shell::VpnManager& {
                            return *manager;
                          }));
    shell::openPushChannel(messenger_, push_);
  }

  engine::HostMessenger& messenger() { return messenger_; }

 private:
  std::string path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }

  QTemporaryDir dir_;
  engine::HostMessenger messenger_;
  std::shared_ptr<shell::VpnManager> manager_;
  std::shared_ptr<shell::PushNotificationBridge> push_;
};

}  // namespace quenvex::app::test
