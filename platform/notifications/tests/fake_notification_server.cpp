/*
 * Registers itself on a connection of its own as the notifications object and service. It answers
 * Notify with increasing ids from 100, or with the id being replaced, records every Notify and
 * CloseNotification, and emits the signals a server sends for clicks and closes.
 */
#include "fake_notification_server.h"

#include <atomic>

#include "notifications/session_bus_notifications.h"

namespace quenvex::notifications::test {
namespace {

// Each instance needs a distinct connection name, because connectToBus with a name already in use
// returns that existing connection.
QString uniqueConnectionName() {
  static std::atomic<int> next{0};
  return QStringLiteral("fake-notification-server-%1").arg(next++);
}

}  // namespace

FakeNotificationServer::FakeNotificationServer(const QString& busAddress)
    : connectionName_(uniqueConnectionName()),
      connection_(QDBusConnection::connectToBus(busAddress, connectionName_)) {
  // The steps short-circuit: without a connection nothing is registered, and registered_ stays
  // false if the object or the name cannot be taken.
  registered_ = connection_.isConnected() &&
                connection_.registerObject(QString::fromLatin1(kNotificationsPath), this,
                                           QDBusConnection::ExportScriptableSlots |
                                               QDBusConnection::ExportScriptableSignals) &&
                connection_.registerService(QString::fromLatin1(kNotificationsService));
}

FakeNotificationServer::~FakeNotificationServer() {
  connection_.unregisterService(QString::fromLatin1(kNotificationsService));
  connection_.unregisterObject(QString::fromLatin1(kNotificationsPath));
  QDBusConnection::disconnectFromBus(connectionName_);
}

void FakeNotificationServer::click(uint serverId, const QString& action) {
  Q_EMIT ActionInvoked(serverId, action);
  Q_EMIT NotificationClosed(serverId, 2);  // dismissed by the user, as servers do after a click
}

uint FakeNotificationServer::Notify(const QString& app_name, uint replaces_id, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap&, int) {
  // A non-zero replaces_id is answered with that same id, so a replacement shows up as the same
  // server id.
  const uint id = replaces_id != 0 ? replaces_id : nextId_++;
  notified_.push_back({app_name, replaces_id, summary, body, actions, id});
  return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
  closed_.push_back(id);
  Q_EMIT NotificationClosed(id, 3);  // closed by a call
}

QStringList FakeNotificationServer::GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

}  // namespace quenvex::notifications::test
