#pragma once
// Notification authorization on a Linux desktop: notifications can be shown
// when a notification server owns org.freedesktop.Notifications on the
// session bus, or the bus can start one on demand (an activatable name).
// There is no prompt, so "authorized" and "granted" both mean such a server
// is there; without one the status is Other (unsupported).
#include <optional>

#include <QDBusConnection>

#include "push/notification_center.h"

namespace quenvex::push {

inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";

class SessionBusNotificationCenter final : public NotificationCenter {
 public:
  // Without a connection, the session bus at the time of each question.
  explicit SessionBusNotificationCenter(std::optional<QDBusConnection> bus = std::nullopt);

  void notificationSettings(StatusCompletion done) override;
  void requestAuthorization(AuthorizationCompletion done) override;

 private:
  // Asks the bus asynchronously; a bus that cannot be reached has no server.
  void askForServer(std::function<void(bool owned)> done) const;

  std::optional<QDBusConnection> bus_;
};

}  // namespace quenvex::push
