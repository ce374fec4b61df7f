#pragma once
// The channel "run.vobu.quenvex/vpn" and its handler. The handler keeps no
// state and holds no reference to the window: it works on the tunnel
// configuration manager (the process's shared one unless given another) and
// hands API requests to the API request bridge.
#include <functional>
#include <memory>

#include "engine/host_messenger.h"
#include "engine/method_reply.h"
#include "shell/vpn_manager.h"

namespace quenvex::shell {

inline constexpr const char* kVpnChannelName = "run.vobu.quenvex/vpn";

// How the handler reads the "toggle" arguments: a value of another type counts
// as absent, arguments that are not a map as an empty map.
ToggleArguments readToggleArguments(const engine::EncodableValue& arguments);

class VpnMethodHandler {
 public:
  using ManagerSource = std::function<VpnManager&()>;

  VpnMethodHandler() : manager_(&VpnManager::shared) {}
  explicit VpnMethodHandler(ManagerSource manager) : manager_(std::move(manager)) {}

  void handleVpnMethodCall(const engine::MethodCall& call, engine::MethodReply reply) const;

 private:
  ManagerSource manager_;
};

void openVpnChannel(engine::HostMessenger& messenger, VpnMethodHandler handler = VpnMethodHandler());

}  // namespace quenvex::shell
