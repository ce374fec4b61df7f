/*
 * Sets the application to quit when its last window closes, and passes both remote-notification
 * results unchanged to the shared push bridge.
 */
#include "shell/app_delegate.h"

namespace quenvex::shell {

AppDelegate::AppDelegate(QApplication& application, std::shared_ptr<PushNotificationBridge> push)
    : push_(std::move(push)) {
  application.setQuitOnLastWindowClosed(true);
}

void AppDelegate::didRegisterForRemoteNotifications(const QByteArray& deviceToken) {
  push_->tokenReceived(deviceToken);
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const QString& error) {
  push_->registrationFailed(error);
}

}  // namespace quenvex::shell
