#pragma once
// Waiting on the bus in tests: a round trip to the notification service
// (answered or refused), after which everything sent before it on the same
// connection has been handled and its answers are in.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QCoroDBusPendingCall>
#include <QCoroTask>

#include "notifications/session_bus_notifications.h"
#include "qt_test_support.h"

namespace quenvex::notifications::test {

inline QCoro::Task<bool> roundTrip(QDBusConnection connection) {
  const QDBusMessage ping = QDBusMessage::createMethodCall(
      QString::fromLatin1(kNotificationsService), QString::fromLatin1(kNotificationsPath),
      QString::fromLatin1(kNotificationsInterface), QStringLiteral("GetCapabilities"));
  const QDBusPendingCall pending = connection.asyncCall(ping);
  co_await qCoro(pending).waitForFinished();
  co_return true;
}

// Round trips until what they let in (signals, answers) and what that sent
// in turn (a close after an answer) have been handled.
inline void settle(const QDBusConnection& connection) {
  for (int round = 0; round < 2; ++round) {
    engine::test::runTask(roundTrip(connection));
    engine::test::drainEvents();
  }
}

}  // namespace quenvex::notifications::test
