#include "push/session_bus_notification_center.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quenvex::push {

SessionBusNotificationCenter::SessionBusNotificationCenter(std::optional<QDBusConnection> bus)
    : bus_(std::move(bus)) {}

void SessionBusNotificationCenter::notificationSettings(StatusCompletion done) {
  askForServer([done = std::move(done)](bool owned) {
    done(owned ? AuthorizationStatus::Authorized : AuthorizationStatus::Other);
  });
}

void SessionBusNotificationCenter::requestAuthorization(AuthorizationCompletion done) {
  askForServer([done = std::move(done)](bool owned) { done(owned, std::nullopt); });
}

void SessionBusNotificationCenter::askForServer(std::function<void(bool owned)> done) const {
  const QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) {
    done(false);
    return;
  }
  const QDBusPendingCall pending = bus.interface()->asyncCall(QStringLiteral("NameHasOwner"),
                                                              QString::fromLatin1(kNotificationsService));
  auto* watcher = new QDBusPendingCallWatcher(pending);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [done = std::move(done)](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<bool> reply = *call;
    call->deleteLater();
    done(!reply.isError() && reply.value());
  });
}

}  // namespace quenvex::push
