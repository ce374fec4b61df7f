#include "shell/push_notification_bridge.h"

namespace quenvex::shell {

std::shared_ptr<PushNotificationBridge> PushNotificationBridge::shared() {
  static const auto bridge = std::make_shared<PushNotificationBridge>();
  return bridge;
}

void PushNotificationBridge::handlePushMethodCall(const engine::MethodCall&, engine::MethodReply reply) {
  reply.notImplemented();
}

void PushNotificationBridge::tokenReceived(const QByteArray&) {}

void PushNotificationBridge::registrationFailed(const QString&) {}

}  // namespace quenvex::shell
