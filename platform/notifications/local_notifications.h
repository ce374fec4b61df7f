#pragma once
// What the application needs of the platform's local notifications: show one
// at a wall-clock instant, take it back, and learn of taps. Everything runs
// on the main thread.
#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

namespace quenvex::notifications {

struct LocalNotification {
  int id = 0;  // ours, chosen by the caller; one notification per id
  QString title;
  QString body;
  QString payload;  // handed back on a tap
};

using TapHandler = std::function<void(const QString& payload)>;

class LocalNotifications {
 public:
  virtual ~LocalNotifications() = default;

  // Taps on our notifications reach `onTap` with their payload from now on.
  // Never fails for want of a notification server: showing fails later.
  virtual void initialize(TapHandler onTap) = 0;
  // The payload of the notification whose tap launched this process, if one did.
  virtual std::optional<QString> launchPayload() const = 0;
  // Shows `notification` at `fireAt`, replacing a pending one of the same id.
  virtual void schedule(LocalNotification notification, QDateTime fireAt) = 0;
  // Drops a pending notification and closes a shown one; an unknown id is no error.
  virtual void cancel(int id) = 0;
};

}  // namespace quenvex::notifications
