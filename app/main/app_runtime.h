#pragma once
// What the application layer holds between create_root_widget and shut_down:
// the messenger the host lent it and the two channels to the host.
#include <memory>

#include "engine/app_interface.h"
#include "engine/method_channel.h"
#include "engine/remote_messenger.h"

namespace quenvex::app {

inline constexpr const char* kVpnChannelName = "run.vobu.quenvex/vpn";
inline constexpr const char* kPushChannelName = "run.vobu.quenvex/push";

class AppRuntime {
 public:
  explicit AppRuntime(const QuenvexHostMessenger& host)
      : messenger_(host), vpn_(messenger_, kVpnChannelName), push_(messenger_, kPushChannelName) {}

  // The running instance, or nullptr before start and after shut-down.
  static AppRuntime* instance();
  static void start(const QuenvexHostMessenger& host);
  static void stop();

  engine::BinaryMessenger& messenger() { return messenger_; }
  const engine::MethodChannel& vpnChannel() const { return vpn_; }
  const engine::MethodChannel& pushChannel() const { return push_; }

 private:
  engine::RemoteMessenger messenger_;
  engine::MethodChannel vpn_;
  engine::MethodChannel push_;
};

}  // namespace quenvex::app
