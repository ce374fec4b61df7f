/*
 * Installs the handler for the push channel on the messenger. Each call locks the weakly held
 * bridge and passes it the call and its reply, or answers "not implemented" once the bridge no
 * longer exists.
 */
#include "shell/push_channel.h"

#include "engine/method_call_handler.h"

namespace quenvex::shell {

void openPushChannel(engine::HostMessenger& messenger, std::weak_ptr<PushNotificationBridge> bridge) {
  engine::setMethodCallHandler(messenger, kPushChannelName,
                               [bridge = std::move(bridge)](const engine::MethodCall& call, engine::MethodReply reply) {
                                 if (auto alive = bridge.lock()) {
                                   alive->handlePushMethodCall(call, std::move(reply));
                                 } else {
                                   reply.notImplemented();
                                 }
                               });
}

}  // namespace quenvex::shell
