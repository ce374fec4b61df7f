/*
 * Answers both authorization questions by asking the bus whether a notification server is there.
 * askForServer first asks whether kNotificationsService has an owner. Only when that reply is an
 * error or false does it ask for the bus's activatable names. Both replies arrive later, from the
 * event loop, through watchers on pending D-Bus calls. notificationSettings maps the answer to
 * Authorized or Other; requestAuthorization passes it on as the grant, with no error.
 */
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

namespace {

// Calls `method` of the bus itself and hands its reply to `done`, once.
template <typename Reply>
void askBus(const QDBusConnection& bus, const char* method, const QList<QVariant>& arguments,
            std::function<void(const Reply&)> done) {
  const QDBusPendingCall pending = bus.interface()->asyncCallWithArgumentList(QString::fromLatin1(method), arguments);
  auto* watcher = new QDBusPendingCallWatcher(pending);
  // The watcher has no parent; the finished handler frees it with deleteLater after the reply has
  // been read from it.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [done = std::move(done)](QDBusPendingCallWatcher* call) {
    const Reply reply = *call;
    call->deleteLater();
    done(reply);
  });
}

}  // namespace

void SessionBusNotificationCenter::askForServer(std::function<void(bool owned)> done) const {
  // With no injected connection, the session bus is looked up anew at each question.
  const QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
  // In this case done runs at once, inside the call, not from the event loop.
  if (!bus.isConnected() || !bus.interface()) {
    done(false);
    return;
  }
  const QString name = QString::fromLatin1(kNotificationsService);
  // A server that runs, else one the bus starts at the first notification.
  askBus<QDBusPendingReply<bool>>(
      bus, "NameHasOwner", {name}, [bus, name, done = std::move(done)](const QDBusPendingReply<bool>& owned) {
        // An error reply is not final: it falls through to the activatable-name check, as a false
        // reply does.
        if (!owned.isError() && owned.value()) {
          done(true);
          return;
        }
        askBus<QDBusPendingReply<QStringList>>(bus, "ListActivatableNames", {},
                                               [name, done](const QDBusPendingReply<QStringList>& names) {
                                                 // A failed list also counts as no server.
                                                 done(!names.isError() && names.value().contains(name));
                                               });
      });
}

}  // namespace quenvex::push
