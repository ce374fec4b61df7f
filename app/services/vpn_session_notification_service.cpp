/*
 * Schedules, cancels and routes taps for local desktop notifications that warn before a VPN
 * credential expires. It keeps its platform notifications handle, the tap callback and two flags.
 * init must run first: until then, the scheduling, cancelling and test methods return at once and
 * do nothing. Scheduling always cancels the earlier warnings by their fixed ids before placing new
 * ones at 10, 5 and 1 minutes ahead of expiry. Times come from the application Clock, both here
 * and, through ApplicationWallClock, inside the notification backend.
 */
#include "services/vpn_session_notification_service.h"

#include <array>

#include "notifications/session_bus_notifications.h"
#include "services/clock.h"
#include "services/dev_log.h"

namespace quenvex::app {
namespace {

void notificationLog(const QString& message) { devLog(QStringLiteral("VpnSessionNotificationService"), message); }

// The scheduler's time is the application's: a test's ManualClock moves it.
class ApplicationWallClock final : public notifications::WallClock {
 public:
  QDateTime now() const override { return Clock::current().now(); }
  std::unique_ptr<notifications::WallClockTimer> startTimer(std::chrono::milliseconds delay,
                                                            std::function<void()> fire) override {
    return std::make_unique<Timer>(Clock::current().startTimer(delay, std::move(fire)));
  }

 private:
  // Owns the application clock's timer handle, so the timer lives exactly as long as the backend
  // keeps this object.
  struct Timer final : notifications::WallClockTimer {
    explicit Timer(std::unique_ptr<TimerHandle> handle) : handle(std::move(handle)) {}
    std::unique_ptr<TimerHandle> handle;
  };
};

// The fixed ids of the three warnings, which cancelExpiryWarnings uses to remove them whether or
// not each was scheduled.
constexpr std::array kWarningIds{VpnSessionNotificationService::kWarning10MinId,
                                 VpnSessionNotificationService::kWarning5MinId,
                                 VpnSessionNotificationService::kWarning1MinId};

}  // namespace

VpnSessionNotificationService& VpnSessionNotificationService::instance() {
  // Lives for the process: it outlasts the application object, whose bus
  // connection its notifications hold.
  static auto* service = new VpnSessionNotificationService(desktopNotifications());
  return *service;
}

std::shared_ptr<notifications::LocalNotifications> VpnSessionNotificationService::desktopNotifications(
    std::optional<QDBusConnection> bus) {
  return std::make_shared<notifications::SessionBusNotifications>(std::make_shared<ApplicationWallClock>(),
                                                                  std::move(bus));
}

VpnSessionNotificationService::VpnSessionNotificationService(
    std::shared_ptr<notifications::LocalNotifications> platform)
    : platform_(std::move(platform)) {}

// Only local state is reset; notifications already handed to the old platform are left as they
// are.
void VpnSessionNotificationService::reset(std::shared_ptr<notifications::LocalNotifications> platform) {
  platform_ = std::move(platform);
  onTap_ = {};
  initialized_ = false;
  launchedFromNotification_ = false;
}

QCoro::Task<void> VpnSessionNotificationService::init(TapCallback onTap) {
  onTap_ = std::move(onTap);
  // The tap handler captures this, and payloads other than kPayload are ignored in handleTap.
  platform_->initialize([this](const QString& payload) { handleTap(payload); });
  // A launch payload matching kPayload means the process was started by tapping a warning; the
  // flag stays set until the home screen clears it.
  if (platform_->launchPayload() == QLatin1String(kPayload)) {
    launchedFromNotification_ = true;
    notificationLog(QStringLiteral("[session_notif] cold-launched from expiry notification"));
  }
  initialized_ = true;
  co_return;
}

void VpnSessionNotificationService::handleTap(const QString& payload) {
  if (payload != QLatin1String(kPayload)) return;
  notificationLog(QStringLiteral("[session_notif] notification tapped, routing to renew page"));
  if (onTap_) onTap_();
}

QCoro::Task<void> VpnSessionNotificationService::scheduleExpiryWarnings(QDateTime expiresAt, QString title,
                                                                        QString body10min, QString body5min,
                                                                        QString body1min) {
  if (!initialized_) co_return;
  co_await cancelExpiryWarnings();
  // Warnings due within kMinimumLead of now are dropped. For example, with expiry 7 minutes away,
  // the 10-minute warning would fall 3 minutes in the past and is skipped, while the 5- and
  // 1-minute warnings fire 2 and 6 minutes from now.
  const QDateTime threshold = Clock::current().now().addSecs(kMinimumLead.count());
  struct Warning {
    int id;
    std::chrono::minutes before;
    // A reference to the coroutine's own parameters, which stay alive in its frame for the whole
    // loop.
    const QString& body;
  };
  const std::array<Warning, 3> warnings{{{kWarning10MinId, std::chrono::minutes(10), body10min},
                                         {kWarning5MinId, std::chrono::minutes(5), body5min},
                                         {kWarning1MinId, std::chrono::minutes(1), body1min}}};
  for (const auto& warning : warnings) {
    const QDateTime fireAt = expiresAt.addSecs(-std::chrono::seconds(warning.before).count());
    if (fireAt > threshold) scheduleOne(warning.id, title, warning.body, fireAt);
  }
}

QCoro::Task<void> VpnSessionNotificationService::cancelExpiryWarnings() {
  if (!initialized_) co_return;
  for (const int id : kWarningIds) platform_->cancel(id);
  notificationLog(QStringLiteral("[session_notif] cancelled expiry warnings"));
}

QCoro::Task<void> VpnSessionNotificationService::sendTestNotification(QString title, QString body) {
  if (!initialized_) co_return;
  // Cancelling first means a repeated request replaces the pending test notification rather than
  // adding a second one.
  platform_->cancel(kTestId);
  platform_->schedule({kTestId, title, body, QString::fromLatin1(kPayload)},
                      Clock::current().now().addSecs(kMinimumLead.count()));
  notificationLog(QStringLiteral("[session_notif] test notification scheduled in 5s"));
}

void VpnSessionNotificationService::scheduleOne(int id, const QString& title, const QString& body,
                                                const QDateTime& fireAt) {
  platform_->schedule({id, title, body, QString::fromLatin1(kPayload)}, fireAt);
  // Logged in UTC with milliseconds, so entries compare regardless of the machine's time zone.
  notificationLog(QStringLiteral("[session_notif] scheduled id=%1 at %2").arg(id).arg(fireAt.toUTC().toString(Qt::ISODateWithMs)));
}

}  // namespace quenvex::app
