#pragma once
// Push notifications: the user's switch (a preference), the system's
// notification permission and the registration of the device's push token
// with the service. The host answers the push channel; this platform has no
// push service, so its answers never let the switch end on.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include "services/direct_https.h"
#include "services/service_exception.h"

namespace quenvex::app {

class PushNotificationException : public ServiceException {
 public:
  explicit PushNotificationException(QString message)
      : ServiceException("PushNotificationException", std::move(message)) {}
};

// The push channel answered a method with a value of a type it never sends.
class PushChannelReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PushNotificationPermissionStatus { authorized, denied, notDetermined, unsupported };
// "PushNotificationPermissionStatus.notDetermined"
QString toString(PushNotificationPermissionStatus status);

struct PushNotificationSettings {
  bool appEnabled = false;
  PushNotificationPermissionStatus permission = PushNotificationPermissionStatus::unsupported;
  bool enabled() const { return appEnabled && permission == PushNotificationPermissionStatus::authorized; }
  bool operator==(const PushNotificationSettings&) const = default;
};

class PushTokenProvider {
 public:
  virtual ~PushTokenProvider() = default;
  // The token trimmed; null when there is none.
  virtual QCoro::Task<std::optional<QString>> requestPushToken() = 0;
};

class PushPermissionProvider {
 public:
  virtual ~PushPermissionProvider() = default;
  virtual QCoro::Task<PushNotificationPermissionStatus> notificationPermissionStatus() = 0;
  virtual QCoro::Task<bool> requestNotificationPermission() = 0;
  virtual QCoro::Task<void> disablePushNotifications() = 0;
};

// Both roles over the host's push channel. Channel errors the table does not
// absorb (PlatformException) reach the caller.
class NativePushTokenProvider final : public PushTokenProvider, public PushPermissionProvider {
 public:
  static std::shared_ptr<NativePushTokenProvider> shared();

  QCoro::Task<std::optional<QString>> requestPushToken() override;
  QCoro::Task<PushNotificationPermissionStatus> notificationPermissionStatus() override;
  QCoro::Task<bool> requestNotificationPermission() override;
  QCoro::Task<void> disablePushNotifications() override;
};

class PushNotificationService {
 public:
  static constexpr const char* kEnabledKey = "push_notifications_enabled";
  static constexpr const char* kRegisterPath = "/api/v1/push/sns/register";
  static constexpr const char* kPlatform = "macos";
  static constexpr const char* kDeviceNotInitialized = "device_not_initialized";
  static constexpr const char* kNotAvailable = "Push notifications are not available on this device.";
  // The registration POST's bound, as the device-secret request's: a server
  // that never answers must not hold the caller for good.
  static constexpr std::chrono::seconds kRegisterLimit{30};

  // Defaults: the settings' API origin, the platform's HTTPS client, the host.
  PushNotificationService();
  PushNotificationService(QUrl baseUrl, std::shared_ptr<DirectHttps> http, std::shared_ptr<PushTokenProvider> tokens,
                          std::shared_ptr<PushPermissionProvider> permissions);

  QCoro::Task<PushNotificationSettings> loadSettings();
  QCoro::Task<PushNotificationSettings> setNotificationsEnabled(bool enabled, QString deviceSecret);
  void setAppNotificationsEnabled(bool enabled);
  // True when the token was registered; false when the host gave none.
  QCoro::Task<bool> registerFirstLaunchDevice(QString deviceSecret);

 private:
  QCoro::Task<PushNotificationSettings> turnOn(QString deviceSecret);

  QUrl baseUrl_;
  std::shared_ptr<DirectHttps> http_;
  std::shared_ptr<PushTokenProvider> tokens_;
  std::shared_ptr<PushPermissionProvider> permissions_;
};

}  // namespace quenvex::app
