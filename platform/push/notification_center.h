#pragma once
// What the push bridge needs of the platform: the user-notification centre
// (authorization) and the application's remote-notification registration.
// Completions may come on any thread.
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

namespace quenvex::push {

enum class AuthorizationStatus { Authorized, Provisional, Denied, NotDetermined, Other };

using StatusCompletion = std::function<void(AuthorizationStatus)>;
// `error` holds the failure's description when the request failed.
using AuthorizationCompletion = std::function<void(bool granted, std::optional<QString> error)>;

class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;
  virtual void notificationSettings(StatusCompletion done) = 0;
  // Alert, sound and badge.
  virtual void requestAuthorization(AuthorizationCompletion done) = 0;
};

class RemoteNotifications {
 public:
  virtual ~RemoteNotifications() = default;
  // One of the two is called later, once: the device token or the failure.
  virtual void registerForRemoteNotifications(std::function<void(QByteArray)> registered,
                                              std::function<void(QString)> failed) = 0;
  virtual void unregisterForRemoteNotifications() = 0;
  // False where the system has no remote-notification service at all, so
  // that asking for a token is pointless.
  virtual bool supported() const { return true; }
};

}  // namespace quenvex::push
