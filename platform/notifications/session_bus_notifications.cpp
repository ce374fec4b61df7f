/*
 * Shows due notifications through the notification server on a D-Bus connection and turns its
 * ActionInvoked signals into taps. The scheduler calls show at each instant. show sends an
 * asynchronous Notify and records the entry in shown_ under a fresh ticket. Its reply either
 * stores the server's id or, when the entry was cancelled or replaced meanwhile, closes what the
 * server created. cancel, actionInvoked and closedByServer all work on shown_, by our id or by the
 * server's.
 */
#include "notifications/session_bus_notifications.h"

#include <exception>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>

namespace quenvex::notifications {

// Receives the server's signals; QtDBus delivers them to slots only.
class BusSignals : public QObject {
  Q_OBJECT
 public:
  // Both are set by the SessionBusNotifications constructor before initialize connects any signal,
  // and the slots call them without a check.
  std::function<void(uint, const QString&)> onAction;
  std::function<void(uint)> onClosed;

 public Q_SLOTS:
  void actionInvoked(uint id, const QString& action) { onAction(id, action); }
  void notificationClosed(uint id, uint /*reason*/) { onClosed(id); }
};

namespace {

// Builds a method call on the notification service's object and interface; the caller appends the
// arguments.
QDBusMessage call(const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kNotificationsService),
                                        QString::fromLatin1(kNotificationsPath),
                                        QString::fromLatin1(kNotificationsInterface), QString::fromLatin1(method));
}

}  // namespace

// A given connection wins, and without one the session bus is used. The scheduler's due handler is
// show, so each due notification goes to the server.
SessionBusNotifications::SessionBusNotifications(std::shared_ptr<WallClock> clock, std::optional<QDBusConnection> bus)
    : bus_(bus ? *bus : QDBusConnection::sessionBus()),
      scheduler_(std::move(clock), [this](LocalNotification notification) { show(std::move(notification)); }),
      signals_(std::make_unique<BusSignals>()) {
  signals_->onAction = [this](uint serverId, const QString& action) { actionInvoked(serverId, action); };
  signals_->onClosed = [this](uint serverId) { closedByServer(serverId); };
}

// Defined here, where BusSignals is a complete type, because the unique_ptr member needs it to
// delete its object.
SessionBusNotifications::~SessionBusNotifications() = default;

void SessionBusNotifications::initialize(TapHandler onTap) {
  onTap_ = std::move(onTap);
  if (!bus_.isConnected()) return;  // shows fail and say so; start-up goes on
  const QString service = QString::fromLatin1(kNotificationsService);
  const QString path = QString::fromLatin1(kNotificationsPath);
  const QString interface = QString::fromLatin1(kNotificationsInterface);
  bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), signals_.get(),
               SLOT(actionInvoked(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), signals_.get(),
               SLOT(notificationClosed(uint, uint)));
}

void SessionBusNotifications::schedule(LocalNotification notification, QDateTime fireAt) {
  scheduler_.schedule(std::move(notification), std::move(fireAt));
}

void SessionBusNotifications::cancel(int id) {
  scheduler_.cancel(id);
  const auto found = shown_.find(id);
  if (found == shown_.end()) return;
  // Not answered yet: the answer finds the ticket gone and closes it then.
  if (found->second.serverId) close(*found->second.serverId);
  shown_.erase(found);
}

void SessionBusNotifications::show(LocalNotification notification) {
  const int id = notification.id;
  if (!bus_.isConnected()) {  // a call on it would never answer
    qWarning("[quenvex] [notifications] showing id=%d failed: no session bus", id);
    return;
  }
  // The ticket tells a reply for this show apart from a reply for an earlier show of the same id,
  // whose entry this show overwrites.
  const std::uint64_t ticket = nextTicket_++;
  uint replaces = 0;
  // When an answered notification of this id is still on screen, its server id goes as replaces_id
  // so the server replaces it in place; 0 asks for a new one.
  if (const auto previous = shown_.find(id); previous != shown_.end() && previous->second.serverId)
    replaces = *previous->second.serverId;
  // serverId stays empty until the reply arrives. A cancel before then erases this entry, and the
  // reply closes what it created.
  shown_[id] = Shown{ticket, std::nullopt, notification.payload};

  QDBusMessage message = call("Notify");
  // The Notify arguments, in order, are: application name, replaces id, an empty icon, summary,
  // body, actions as key/label pairs, empty hints and an expire timeout of -1.
  message << QString::fromLatin1(kNotificationsAppName) << replaces << QString() << notification.title
          << notification.body << QStringList{QString::fromLatin1(kDefaultAction), QStringLiteral("Open")}
          << QVariantMap() << -1;
  // The watcher and the connection use signals_ as parent and context, so a reply still pending
  // when this object is destroyed never reaches the lambda.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), signals_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, signals_.get(),
                   [this, id, ticket](QDBusPendingCallWatcher* answered) {
                     answered->deleteLater();
                     const QDBusPendingReply<uint> reply = *answered;
                     if (reply.isError()) {
                       showFailed(id, reply.error());
                       // The entry is erased only if it is still this show's: a later show of the
                       // same id carries its own ticket and must stay.
                       if (const auto found = shown_.find(id); found != shown_.end() && found->second.ticket == ticket)
                         shown_.erase(found);
                       return;
                     }
                     shown(id, ticket, reply.value());
                   });
}

void SessionBusNotifications::showFailed(int id, const QDBusError& error) {
  // Either error means nobody owns the notification service's name. Any other error is warned
  // about each time.
  const bool noServer = error.type() == QDBusError::ServiceUnknown || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
  if (!noServer) {
    qWarning("[quenvex] [notifications] showing id=%d failed: %s", id, qPrintable(error.message()));
    return;
  }
  // A session without a notification server (a bare X session, the testbed's
  // private bus) is expected: said once, not at every notification.
  if (noServerLogged_) return;
  noServerLogged_ = true;
  qInfo("[quenvex] [notifications] no notification server (%s) on the session bus: notifications are not shown",
        kNotificationsService);
}

void SessionBusNotifications::shown(int id, std::uint64_t ticket, uint serverId) {
  const auto found = shown_.find(id);
  if (found == shown_.end() || found->second.ticket != ticket) {
    close(serverId);  // cancelled or replaced while the server was answering
    return;
  }
  found->second.serverId = serverId;
}

void SessionBusNotifications::close(uint serverId) {
  // Without a connection no close is sent, and the reply is never awaited.
  if (!bus_.isConnected()) return;
  QDBusMessage message = call("CloseNotification");
  message << serverId;
  bus_.asyncCall(message);  // already closed by the user or the server: nothing to do
}

void SessionBusNotifications::actionInvoked(uint serverId, const QString& action) {
  // "default" is the only action key this class sends, so ActionInvoked for any other key is
  // ignored.
  if (action != QLatin1String(kDefaultAction)) return;
  // The signal reports notifications of every application on that server, so a server id missing
  // from shown_ is not ours.
  for (const auto& [id, entry] : shown_) {
    if (entry.serverId != serverId) continue;
    const QString payload = entry.payload;  // the handler may cancel this entry
    // With no handler set, the tap is dropped. A throwing handler is only logged, so nothing
    // propagates into the D-Bus slot.
    if (!onTap_) return;
    try {
      onTap_(payload);
    } catch (const std::exception& error) {
      qWarning("[quenvex] [notifications] the tap handler failed: %s", error.what());
    } catch (...) {
      qWarning("[quenvex] [notifications] the tap handler failed");
    }
    // The loop stops at the first match, because the handler may have changed shown_ and the
    // iteration must not go on.
    return;
  }
}

void SessionBusNotifications::closedByServer(uint serverId) {
  // Each entry with that server id is dropped, so a later click or cancel finds nothing to act on.
  // Entries still waiting for a reply have no server id and stay.
  std::erase_if(shown_, [serverId](const auto& entry) { return entry.second.serverId == serverId; });
}

}  // namespace quenvex::notifications

#include "session_bus_notifications.moc"
