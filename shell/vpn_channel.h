#pragma once
// The channel "run.vobu.quenvex/vpn" and its handler. The handler keeps no
// state and holds no reference to the window. For now it answers every method
// "not implemented"; the VPN methods and the API request bridge come next.
#include "engine/host_messenger.h"
#include "engine/method_reply.h"

namespace quenvex::shell {

inline constexpr const char* kVpnChannelName = "run.vobu.quenvex/vpn";

class VpnMethodHandler {
 public:
  void handleVpnMethodCall(const engine::MethodCall& call, engine::MethodReply reply) const;
};

void openVpnChannel(engine::HostMessenger& messenger);

}  // namespace quenvex::shell
