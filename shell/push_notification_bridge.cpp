/*
 * Routes push-channel calls to four handlers and answers each through its reply. A token request
 * goes through several steps. It hops to the main thread, where the single pending request is
 * stored with a serial. It then asks for authorization and registers for remote notifications, and
 * the token or the failure that comes back answers it. Callbacks given to the notification center
 * and the remote service reach the bridge only through withBridge, so a bridge that is gone drops
 * them. Permission status, permission requests and disabling never touch the pending token
 * request.
 */
#include "shell/push_notification_bridge.h"

#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "push/session_bus_notification_center.h"
#include "push/unavailable_remote_notifications.h"
#include "shell/main_thread.h"

namespace quenvex::shell {
namespace {

using push::AuthorizationStatus;

// Provisional counts as authorized. Other, and any value not listed, falls through to
// "unsupported".
const char* statusText(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::Authorized:
    case AuthorizationStatus::Provisional:
      return "authorized";
    case AuthorizationStatus::Denied:
      return "denied";
    case AuthorizationStatus::NotDetermined:
      return "not_determined";
    case AuthorizationStatus::Other:
      break;
  }
  return "unsupported";
}

// Runs `body` with the bridge when it still exists; an exception (only
// allocation can throw) leaves the reply to answer "not implemented".
template <typename Body>
auto withBridge(std::weak_ptr<PushNotificationBridge> weak, Body body) {
  // The callable takes whatever arguments its caller passes and forwards them after the bridge. If
  // the lock fails, body does not run, and the captured values, such as a reply, go away with the
  // callable.
  return [weak = std::move(weak), body = std::move(body)](auto&&... values) {
    try {
      if (auto bridge = weak.lock()) body(*bridge, values...);
    } catch (...) {
    }
  };
}

}  // namespace

// A function-local static is built on the first call, with initialisation that is thread-safe in
// C++11, and every caller then shares that one instance.
std::shared_ptr<PushNotificationBridge> PushNotificationBridge::shared() {
  static const auto bridge = std::make_shared<PushNotificationBridge>();
  return bridge;
}

// A null center or remote is replaced, so center_ and remote_ are never null and the handlers
// dereference them without checks.
PushNotificationBridge::PushNotificationBridge(std::shared_ptr<push::NotificationCenter> center,
                                               std::shared_ptr<push::RemoteNotifications> remote)
    : center_(center ? std::move(center) : std::make_shared<push::SessionBusNotificationCenter>()),
      remote_(remote ? std::move(remote) : std::make_shared<push::UnavailableRemoteNotifications>()) {}

// toHex gives lower-case digits. For example, the bytes 0x0A 0xFF give "0aff".
QString PushNotificationBridge::tokenText(const QByteArray& deviceToken) {
  return QString::fromLatin1(deviceToken.toHex());
}

// The call is dispatched by method name, and an unknown name gets "not implemented". The try keeps
// an exception from a handler away from the messenger.
void PushNotificationBridge::handlePushMethodCall(const engine::MethodCall& call, engine::MethodReply reply) {
  try {
    if (call.method == "requestPushToken") {
      requestPushToken(std::move(reply));
    } else if (call.method == "notificationPermissionStatus") {
      notificationPermissionStatus(std::move(reply));
    } else if (call.method == "requestNotificationPermission") {
      requestNotificationPermission(std::move(reply));
    } else if (call.method == "disablePushNotifications") {
      disablePushNotifications(std::move(reply));
    } else {
      reply.notImplemented();
    }
  } catch (...) {
    // The reply answers "not implemented" when its last copy goes away.
  }
}

// The mark is made on the main thread because pendingPushTokenResult_ is touched only there. The
// bridge is held weakly across the hop.
void PushNotificationBridge::requestPushToken(engine::MethodReply reply) {
  postToMainThread(withBridge(weak_from_this(), [reply](PushNotificationBridge& bridge) {
    bridge.acceptTokenRequest(reply);
  }));
}

void PushNotificationBridge::acceptTokenRequest(engine::MethodReply reply) {
  // A second request while one waits is refused at once, not queued, and the earlier reply stays
  // pending.
  if (pendingPushTokenResult_) {
    reply.error("request_pending", "push token request already pending");
    return;
  }
  // No push service on this system: no token, and no prompt for one.
  if (!remote_->supported()) {
    reply.error("unsupported", push::kRemoteNotificationsUnavailable);
    return;
  }
  // Each accepted request gets a new serial. For example, the first gets 0 and nextSerial_ becomes
  // 1, so a completion carrying an older serial is known to be stale.
  const auto serial = nextSerial_++;
  pendingPushTokenResult_.emplace(PendingTokenRequest{serial, std::move(reply)});
  // The authorization completion carries only the serial and a weak bridge. The reply stays in the
  // pending slot, where a token or failure can still answer it.
  center_->requestAuthorization(withBridge(weak_from_this(), [serial](PushNotificationBridge& bridge, bool granted,
                                                                      const std::optional<QString>& error) {
    // The completion may come on any thread; the mark lives on the main one.
    postToMainThread(withBridge(bridge.weak_from_this(), [serial, granted, error](PushNotificationBridge& self) {
      self.tokenAuthorizationDone(serial, granted, error);
    }));
  }));
}

void PushNotificationBridge::tokenAuthorizationDone(std::uint64_t serial, bool granted,
                                                    const std::optional<QString>& error) {
  // A call answered meanwhile (a token or failure came first) is not ours.
  if (!pendingPushTokenResult_ || pendingPushTokenResult_->serial != serial) return;
  // When authorization is denied or fails, the request ends there. The reply is moved out and the
  // slot cleared before answering. When an error and granted come together, the error wins.
  if (error || !granted) {
    const auto reply = std::move(pendingPushTokenResult_->reply);
    pendingPushTokenResult_.reset();
    if (error) {
      reply.error("permission_failed", error->toStdString());
    } else {
      reply.error("permission_denied", "notification permission denied");
    }
    return;
  }
  // After a grant, the later token or failure answers whatever request is pending. It does so
  // through tokenReceived or registrationFailed, with no serial check.
  remote_->registerForRemoteNotifications(
      withBridge(weak_from_this(), [](PushNotificationBridge& bridge, const QByteArray& token) {
        bridge.tokenReceived(token);
      }),
      withBridge(weak_from_this(), [](PushNotificationBridge& bridge, const QString& failure) {
        bridge.registrationFailed(failure);
      }));
}

void PushNotificationBridge::tokenReceived(const QByteArray& deviceToken) {
  // std::exchange empties the slot before answering, so a token that arrives with nothing pending
  // is dropped.
  auto pending = std::exchange(pendingPushTokenResult_, std::nullopt);
  if (pending) pending->reply.success(tokenText(deviceToken).toStdString());
}

void PushNotificationBridge::registrationFailed(const QString& error) {
  auto pending = std::exchange(pendingPushTokenResult_, std::nullopt);
  if (pending) pending->reply.error("token_failed", error.toStdString());
}

// Any number of status queries may run at once. The status text is answered from the main thread.
void PushNotificationBridge::notificationPermissionStatus(engine::MethodReply reply) {
  center_->notificationSettings([reply](AuthorizationStatus status) {
    postToMainThread([reply, status] { reply.success(statusText(status)); });
  });
}

// Unlike a token request, this is not limited to one at a time. An error answers
// permission_failed; otherwise the granted flag is the success value.
void PushNotificationBridge::requestNotificationPermission(engine::MethodReply reply) {
  center_->requestAuthorization([reply](bool granted, std::optional<QString> error) {
    postToMainThread([reply, granted, error] {
      if (error) {
        reply.error("permission_failed", error->toStdString());
      } else {
        reply.success(granted);
      }
    });
  });
}

// The reply is answered synchronously after unregistering, and any pending token request is left
// as it is.
void PushNotificationBridge::disablePushNotifications(engine::MethodReply reply) {
  remote_->unregisterForRemoteNotifications();
  reply.success();
}

}  // namespace quenvex::shell
