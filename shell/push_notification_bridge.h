#pragma once
// The host's side of the push channel and the receiver of the delegate's
// remote-notification entries. One shared instance for the process: the
// channel holds it weakly, the application delegate directly.
//
// At most one "requestPushToken" call is in progress: it is marked on the
// main thread, asks for authorization, registers for remote notifications
// and is answered by the token or the registration failure that follows.
// Where the system has no push service (Linux), it is answered "unsupported"
// at once. Every answer is given on the main thread.
#include <cstdint>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "engine/method_reply.h"
#include "push/notification_center.h"

namespace quenvex::shell {

class PushNotificationBridge : public std::enable_shared_from_this<PushNotificationBridge> {
 public:
  // The shared instance, on the Linux platform services.
  static std::shared_ptr<PushNotificationBridge> shared();

  // Without services, the Linux ones (session bus, no push service).
  explicit PushNotificationBridge(std::shared_ptr<push::NotificationCenter> center = nullptr,
                                  std::shared_ptr<push::RemoteNotifications> remote = nullptr);
  virtual ~PushNotificationBridge() = default;

  virtual void handlePushMethodCall(const engine::MethodCall& call, engine::MethodReply reply);
  // The device token the platform registered; dropped when no call waits.
  virtual void tokenReceived(const QByteArray& deviceToken);
  virtual void registrationFailed(const QString& error);

  // Two lower-case hexadecimal digits a byte, no separators.
  static QString tokenText(const QByteArray& deviceToken);

 private:
  struct PendingTokenRequest {
    std::uint64_t serial;
    engine::MethodReply reply;
  };

  void requestPushToken(engine::MethodReply reply);
  void acceptTokenRequest(engine::MethodReply reply);
  void tokenAuthorizationDone(std::uint64_t serial, bool granted, const std::optional<QString>& error);
  void notificationPermissionStatus(engine::MethodReply reply);
  void requestNotificationPermission(engine::MethodReply reply);
  void disablePushNotifications(engine::MethodReply reply);

  std::shared_ptr<push::NotificationCenter> center_;
  std::shared_ptr<push::RemoteNotifications> remote_;
  // Read and written on the main thread only.
  std::optional<PendingTokenRequest> pendingPushTokenResult_;
  std::uint64_t nextSerial_ = 0;
};

}  // namespace quenvex::shell
