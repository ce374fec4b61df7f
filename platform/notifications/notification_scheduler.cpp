/*
 * Keeps one pending entry per id, each with its own timer from the wall clock. When a timer wakes,
 * the entry is re-armed if the clock's now is still before its instant; otherwise the entry is
 * removed and its notification goes to the due handler.
 */
#include "notifications/notification_scheduler.h"

#include <algorithm>

namespace quenvex::notifications {

NotificationScheduler::NotificationScheduler(std::shared_ptr<WallClock> clock, DueHandler due)
    : clock_(std::move(clock)), due_(std::move(due)) {}

void NotificationScheduler::schedule(LocalNotification notification, QDateTime fireAt) {
  const int id = notification.id;
  pending_.erase(id);
  auto& pending = pending_[id];
  pending.notification = std::move(notification);
  pending.fireAt = std::move(fireAt);
  arm(id, pending);
}

bool NotificationScheduler::cancel(int id) { return pending_.erase(id) > 0; }

void NotificationScheduler::arm(int id, Pending& pending) {
  // For example, an instant 90 s away gives a 60 000 ms wait (kLongestWait), and the early wake-up
  // then gives 30 000 ms. A past instant gives 0.
  const qint64 remaining = std::max<qint64>(0, clock_->now().msecsTo(pending.fireAt));
  const auto wait = std::min(std::chrono::milliseconds(remaining), kLongestWait);
  pending.timer = clock_->startTimer(wait, [this, id] { wake(id); });
}

void NotificationScheduler::wake(int id) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  if (clock_->now() < found->second.fireAt) {
    arm(id, found->second);
    return;
  }
  // Out of the table before the handler runs: it may schedule or cancel.
  LocalNotification notification = std::move(found->second.notification);
  pending_.erase(found);
  due_(std::move(notification));
}

}  // namespace quenvex::notifications
