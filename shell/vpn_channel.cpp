#include "shell/vpn_channel.h"

#include "engine/method_call_handler.h"

namespace quenvex::shell {

void VpnMethodHandler::handleVpnMethodCall(const engine::MethodCall&, engine::MethodReply reply) const {
  reply.notImplemented();
}

void openVpnChannel(engine::HostMessenger& messenger) {
  engine::setMethodCallHandler(messenger, kVpnChannelName,
                               [handler = VpnMethodHandler()](const engine::MethodCall& call,
                                                              engine::MethodReply reply) {
                                 handler.handleVpnMethodCall(call, std::move(reply));
                               });
}

}  // namespace quenvex::shell
