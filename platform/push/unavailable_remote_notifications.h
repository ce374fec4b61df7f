#pragma once
// Remote notifications on Linux: there is no push service. The bridge asks
// for no token (supported() is false); a registration all the same fails,
// reported on the main thread after the call returns (as a platform reports
// it later, never from inside the call).
#include "push/notification_center.h"

namespace quenvex::push {

inline constexpr const char* kRemoteNotificationsUnavailable = "remote notifications are not available on this system";

class UnavailableRemoteNotifications final : public RemoteNotifications {
 public:
  void registerForRemoteNotifications(std::function<void(QByteArray)> registered,
                                      std::function<void(QString)> failed) override;
  // Nothing was registered, so there is nothing to undo.
  void unregisterForRemoteNotifications() override {}
  bool supported() const override { return false; }
};

}  // namespace quenvex::push
