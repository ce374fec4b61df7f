/*
 * Registration never yields a token: the `registered` callback is never called. A queued
 * invokeMethod on the application object delivers the failure message.
 */
#include "push/unavailable_remote_notifications.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quenvex::push {

void UnavailableRemoteNotifications::registerForRemoteNotifications(std::function<void(QByteArray)>,
                                                                    std::function<void(QString)> failed) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [failed = std::move(failed)] { failed(QString::fromLatin1(kRemoteNotificationsUnavailable)); },
      Qt::QueuedConnection);
}

}  // namespace quenvex::push
