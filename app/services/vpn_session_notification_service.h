#pragma once
// Warnings before the VPN credential expires: local notifications 10, 5 and
// 1 minutes ahead, each inviting the user to renew; a tap on one routes to
// the renew page through the tap callback.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QString>

namespace quenvex::notifications {
class LocalNotifications;
}

namespace quenvex::app {

class VpnSessionNotificationService {
 public:
  static constexpr int kWarning10MinId = 901;
  static constexpr int kWarning5MinId = 902;
  static constexpr int kWarning1MinId = 903;
  static constexpr int kTestId = 904;
  static constexpr const char* kPayload = "vpn_expiry_warning";
  // A warning due sooner than this is skipped rather than shown late; the
  // test notification comes this long after the request.
  static constexpr std::chrono::seconds kMinimumLead{5};

  using TapCallback = std::function<void()>;

  // The shared service, over the desktop's notifications.
  static VpnSessionNotificationService& instance();
  // The desktop's notification server (on `bus`, else the session bus),
  // with later notifications kept on the application's clock.
  static std::shared_ptr<notifications::LocalNotifications> desktopNotifications(
      std::optional<QDBusConnection> bus = std::nullopt);

  explicit VpnSessionNotificationService(std::shared_ptr<notifications::LocalNotifications> platform);

  // Once, at start-up. Taps on expiry warnings call `onTap` from now on.
  QCoro::Task<void> init(TapCallback onTap);
  // Replaces the warnings for the previous credential with those for one
  // expiring at `expiresAt`. Platform failures reach the caller.
  QCoro::Task<void> scheduleExpiryWarnings(QDateTime expiresAt, QString title, QString body10min, QString body5min,
                                           QString body1min);
  QCoro::Task<void> cancelExpiryWarnings();
  // One notification 5 s from now (developer tweaks).
  QCoro::Task<void> sendTestNotification(QString title, QString body);

  bool isInitialized() const { return initialized_; }
  // Set when a tap on an expiry warning launched the application; the home
  // screen reads it once and clears it.
  bool launchedFromNotification() const { return launchedFromNotification_; }
  void clearLaunchedFromNotification() { launchedFromNotification_ = false; }

  // Back to a fresh process's state over `platform` (tests).
  void reset(std::shared_ptr<notifications::LocalNotifications> platform);

 private:
  void handleTap(const QString& payload);
  void scheduleOne(int id, const QString& title, const QString& body, const QDateTime& fireAt);

  std::shared_ptr<notifications::LocalNotifications> platform_;
  TapCallback onTap_;
  bool initialized_ = false;
  bool launchedFromNotification_ = false;
};

}  // namespace quenvex::app
