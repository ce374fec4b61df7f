#pragma once
// The host's side of the push channel and the receiver of the delegate's
// remote-notification entries. One shared instance for the process: the
// channel holds it weakly, the application delegate directly.
// For now it answers every method "not implemented", and since no token
// request can be pending, the delegate's entries are dropped.
#include <memory>

#include <QByteArray>
#include <QString>

#include "engine/method_reply.h"

namespace quenvex::shell {

class PushNotificationBridge {
 public:
  static std::shared_ptr<PushNotificationBridge> shared();

  virtual ~PushNotificationBridge() = default;

  virtual void handlePushMethodCall(const engine::MethodCall& call, engine::MethodReply reply);
  // The device token the platform registered.
  virtual void tokenReceived(const QByteArray& deviceToken);
  virtual void registrationFailed(const QString& error);
};

}  // namespace quenvex::shell
