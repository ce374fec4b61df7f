#pragma once
// Application-level answers of the host: closing the last window quits, and
// the two remote-notification entries go to the push bridge. Linux has no
// remote-notification registration, so only tests call the entries for now.
#include <memory>

#include <QApplication>

#include "shell/push_notification_bridge.h"

namespace quenvex::shell {

class AppDelegate {
 public:
  explicit AppDelegate(QApplication& application,
                       std::shared_ptr<PushNotificationBridge> push = PushNotificationBridge::shared());

  void didRegisterForRemoteNotifications(const QByteArray& deviceToken);
  void didFailToRegisterForRemoteNotifications(const QString& error);

 private:
  std::shared_ptr<PushNotificationBridge> push_;
};

}  // namespace quenvex::shell
