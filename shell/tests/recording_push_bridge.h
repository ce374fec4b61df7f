#pragma once
// A push bridge that answers with scripted values and notes what reached it.
#include <vector>

#include "shell/push_notification_bridge.h"

namespace quenvex::shell::test {

class RecordingPushBridge final : public PushNotificationBridge {
 public:
  // "token" is answered with a value, "permission" with an error, the rest
  // as the real bridge does.
  void handlePushMethodCall(const engine::MethodCall& call, engine::MethodReply reply) override {
    calls.push_back(call.method);
    if (call.method == "token") {
      reply.success("0aff");
    } else if (call.method == "permission") {
      reply.error("permission_denied", "notification permission denied");
    } else {
      PushNotificationBridge::handlePushMethodCall(call, std::move(reply));
    }
  }
  void tokenReceived(const QByteArray& deviceToken) override { tokens.push_back(deviceToken); }
  void registrationFailed(const QString& error) override { failures.push_back(error); }

  std::vector<std::string> calls;
  std::vector<QByteArray> tokens;
  std::vector<QString> failures;
};

}  // namespace quenvex::shell::test
