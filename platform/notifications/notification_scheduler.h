#pragma once
// Notifications waiting for their instant. Linux has no system scheduler for
// later notifications, so they wait here, in the process, and die with it.
// Instants are wall-clock ones: each wake-up compares with the clock's now
// and waits again when it came early.
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <QDateTime>

#include "notifications/local_notifications.h"
#include "notifications/wall_clock.h"

namespace quenvex::notifications {

class NotificationScheduler {
 public:
  // A timer counts monotonic time, which stands still while the machine
  // sleeps and ignores changes of the wall clock, and a QTimer holds no more
  // than about 24.8 days. So a longer wait is made of short ones, each
  // re-armed from the clock's now: a notification comes at most this late.
  static constexpr std::chrono::milliseconds kLongestWait = std::chrono::minutes(1);

  using DueHandler = std::function<void(LocalNotification)>;

  NotificationScheduler(std::shared_ptr<WallClock> clock, DueHandler due);

  // `due` receives `notification` once `fireAt` is reached (at once when it
  // already is). A pending notification of the same id is replaced.
  void schedule(LocalNotification notification, QDateTime fireAt);
  // True when one was pending.
  bool cancel(int id);
  bool isPending(int id) const { return pending_.contains(id); }

 private:
  struct Pending {
    LocalNotification notification;
    QDateTime fireAt;
    std::unique_ptr<WallClockTimer> timer;
  };

  void arm(int id, Pending& pending);
  void wake(int id);

  std::shared_ptr<WallClock> clock_;
  DueHandler due_;
  std::map<int, Pending> pending_;
};

}  // namespace quenvex::notifications
