#pragma once
// Local notifications on a Linux desktop: shown through the notification
// server that owns org.freedesktop.Notifications on the session bus, kept
// until their instant by an in-process scheduler. A click on one reaches the
// server's ActionInvoked signal for its "default" action.
//
// What Linux lacks here: nothing keeps a notification for later once this
// process ends, and a click after the process ended reaches nobody, so the
// process is never launched by a notification.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QDBusError>

#include "notifications/local_notifications.h"
#include "notifications/notification_scheduler.h"

namespace quenvex::notifications {

inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsAppName = "Quenvex";
inline constexpr const char* kDefaultAction = "default";

class BusSignals;

class SessionBusNotifications final : public LocalNotifications {
 public:
  // Without a connection, the session bus; one that cannot be reached only
  // makes every show fail (logged).
  explicit SessionBusNotifications(std::shared_ptr<WallClock> clock,
                                   std::optional<QDBusConnection> bus = std::nullopt);
  ~SessionBusNotifications() override;

  void initialize(TapHandler onTap) override;
  std::optional<QString> launchPayload() const override { return std::nullopt; }
  void schedule(LocalNotification notification, QDateTime fireAt) override;
  void cancel(int id) override;

 private:
  // A notification handed to the server; its id there is known once the
  // server answered.
  struct Shown {
    std::uint64_t ticket = 0;
    std::optional<uint> serverId;
    QString payload;
  };

  void show(LocalNotification notification);
  // No server on the bus is an expected absence (info, once); other failures warn.
  void showFailed(int id, const QDBusError& error);
  void shown(int id, std::uint64_t ticket, uint serverId);
  void close(uint serverId);
  void actionInvoked(uint serverId, const QString& action);
  void closedByServer(uint serverId);

  QDBusConnection bus_;
  NotificationScheduler scheduler_;
  TapHandler onTap_;
  std::map<int, Shown> shown_;  // by our id
  std::uint64_t nextTicket_ = 1;
  bool noServerLogged_ = false;
  std::unique_ptr<BusSignals> signals_;  // also the context of pending replies
};

}  // namespace quenvex::notifications
