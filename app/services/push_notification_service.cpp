#include "services/push_notification_service.h"

#include <nlohmann/json.hpp>

#include "prefs/preferences.h"
#include "services/app_settings.h"
#include "services/dev_log.h"
#include "services/host_channel.h"

namespace quenvex::app {
namespace {

using engine::EncodableValue;
using Status = PushNotificationPermissionStatus;

void pushLog(const QString& message) { devLog(QStringLiteral("PushNotificationService"), message); }

const char* answerTypeName(const EncodableValue& value) {
  static const char* const kNames[] = {"null",      "bool",      "int",       "double",        "String",     "Uint8List",
                                       "Int32List", "Int64List", "Float64List", "List", "Map"};
  return kNames[value.index()];
}

PushChannelReplyError unexpectedReply(const char* method, const EncodableValue& value) {
  return PushChannelReplyError(std::string(method) + " answered a value of type " + answerTypeName(value));
}

bool isCode(const PlatformException& error, std::initializer_list<const char*> codes) {
  for (const char* code : codes) {
    if (error.code() == QLatin1String(code)) return true;
  }
  return false;
}

}  // namespace

QString toString(PushNotificationPermissionStatus status) {
  switch (status) {
    case Status::authorized: return QStringLiteral("PushNotificationPermissionStatus.authorized");
    case Status::denied: return QStringLiteral("PushNotificationPermissionStatus.denied");
    case Status::notDetermined: return QStringLiteral("PushNotificationPermissionStatus.notDetermined");
    case Status::unsupported: break;
  }
  return QStringLiteral("PushNotificationPermissionStatus.unsupported");
}

// --- NativePushTokenProvider ---------------------------------------------------

std::shared_ptr<NativePushTokenProvider> NativePushTokenProvider::shared() {
  static const auto provider = std::make_shared<NativePushTokenProvider>();
  return provider;
}

QCoro::Task<std::optional<QString>> NativePushTokenProvider::requestPushToken() {
  EncodableValue reply;
  try {
    reply = co_await HostChannels::push().invokeMethod(QStringLiteral("requestPushToken"));
  } catch (const MissingPluginException&) {
    co_return std::nullopt;
  } catch (const PlatformException& error) {
    if (!isCode(error, {"unsupported", "permission_denied"})) throw;
    co_return std::nullopt;
  }
  if (reply.isNull()) co_return std::nullopt;
  const auto* text = std::get_if<std::string>(&reply);
  if (!text) throw unexpectedReply("requestPushToken", reply);
  const QString token = QString::fromStdString(*text).trimmed();
  if (token.isEmpty()) co_return std::nullopt;
  co_return token;
}

QCoro::Task<PushNotificationPermissionStatus> NativePushTokenProvider::notificationPermissionStatus() {
  EncodableValue reply;
  try {
    reply = co_await HostChannels::push().invokeMethod(QStringLiteral("notificationPermissionStatus"));
  } catch (const MissingPluginException&) {
    co_return Status::unsupported;
  } catch (const PlatformException& error) {
    if (!isCode(error, {"unsupported"})) throw;
    co_return Status::unsupported;
  }
  const auto* text = std::get_if<std::string>(&reply);
  if (text && *text == "authorized") co_return Status::authorized;
  if (text && *text == "denied") co_return Status::denied;
  if (text && *text == "not_determined") co_return Status::notDetermined;
  co_return Status::unsupported;
}

QCoro::Task<bool> NativePushTokenProvider::requestNotificationPermission() {
  EncodableValue reply;
  try {
    reply = co_await HostChannels::push().invokeMethod(QStringLiteral("requestNotificationPermission"));
  } catch (const MissingPluginException&) {
    co_return false;
  } catch (const PlatformException& error) {
    if (!isCode(error, {"unsupported"})) throw;
    co_return false;
  }
  if (reply.isNull()) co_return false;
  const auto* granted = std::get_if<bool>(&reply);
  if (!granted) throw unexpectedReply("requestNotificationPermission", reply);
  co_return *granted;
}

QCoro::Task<void> NativePushTokenProvider::disablePushNotifications() {
  try {
    co_await HostChannels::push().invokeMethod(QStringLiteral("disablePushNotifications"));
  } catch (const MissingPluginException&) {
  } catch (const PlatformException& error) {
    if (!isCode(error, {"unsupported"})) throw;
  }
}

// --- PushNotificationService ------------------------------------------------------

PushNotificationService::PushNotificationService()
    : PushNotificationService(AppSettings::current().apiOrigin, DirectHttps::defaultInstance(),
                              NativePushTokenProvider::shared(), NativePushTokenProvider::shared()) {}

PushNotificationService::PushNotificationService(QUrl baseUrl, std::shared_ptr<DirectHttps> http,
                                                 std::shared_ptr<PushTokenProvider> tokens,
                                                 std::shared_ptr<PushPermissionProvider> permissions)
    : baseUrl_(std::move(baseUrl)), http_(std::move(http)), tokens_(std::move(tokens)),
      permissions_(std::move(permissions)) {}

QCoro::Task<PushNotificationSettings> PushNotificationService::loadSettings() {
  const Status status = co_await permissions_->notificationPermissionStatus();
  const auto preferences = prefs::Preferences::defaultInstance();
  const QString key = QString::fromLatin1(kEnabledKey);
  std::optional<bool> stored = preferences->getBool(key);
  if (!stored && preferences->get(key)) pushLog(QStringLiteral("[push] stored switch is not a boolean; ignored"));
  co_return PushNotificationSettings{stored.value_or(status == Status::authorized), status};
}

void PushNotificationService::setAppNotificationsEnabled(bool enabled) {
  prefs::Preferences::defaultInstance()->set(QString::fromLatin1(kEnabledKey), enabled);
}

QCoro::Task<PushNotificationSettings> PushNotificationService::setNotificationsEnabled(bool enabled,
                                                                                      QString deviceSecret) {
  if (enabled) {
    const PushNotificationSettings settings = co_await turnOn(deviceSecret);
    co_return settings;
  }
  setAppNotificationsEnabled(false);
  co_await permissions_->disablePushNotifications();
  const PushNotificationSettings settings = co_await loadSettings();
  co_return settings;
}

// Each awaited value is named first: g++ 12 resumed a freed frame when a
// task was awaited inside a condition.
QCoro::Task<PushNotificationSettings> PushNotificationService::turnOn(QString deviceSecret) {
  if (deviceSecret.trimmed().isEmpty()) throw PushNotificationException(QString::fromLatin1(kDeviceNotInitialized));
  const Status status = co_await permissions_->notificationPermissionStatus();
  if (status != Status::authorized) {
    const bool granted = co_await permissions_->requestNotificationPermission();
    if (!granted) {
      setAppNotificationsEnabled(false);
      const PushNotificationSettings settings = co_await loadSettings();
      co_return settings;
    }
  }
  const bool registered = co_await registerFirstLaunchDevice(deviceSecret);
  if (!registered) {
    setAppNotificationsEnabled(false);
    throw PushNotificationException(QString::fromLatin1(kNotAvailable));
  }
  setAppNotificationsEnabled(true);
  co_return PushNotificationSettings{true, Status::authorized};
}

QCoro::Task<bool> PushNotificationService::registerFirstLaunchDevice(QString deviceSecret) {
  if (deviceSecret.trimmed().isEmpty()) throw PushNotificationException(QString::fromLatin1(kDeviceNotInitialized));
  const std::optional<QString> token = co_await tokens_->requestPushToken();
  if (!token) co_return false;
  QString base = baseUrl_.toString();
  while (base.endsWith(u'/')) base.chop(1);
  const QUrl url(base + QString::fromLatin1(kRegisterPath));
  const HttpHeaders headers{{"content-type", "application/json"}, {"X-Device-Auth", deviceSecret.toUtf8()}};
  nlohmann::ordered_json body;
  body["platform"] = kPlatform;
  body["token"] = token->toStdString();
  const QByteArray bytes = QByteArray::fromStdString(body.dump());
  const HttpsAnswer answer = co_await http_->post(url, headers, bytes, kRegisterLimit);
  if (answer.status < 200 || answer.status > 299) {
    throw PushNotificationException(QStringLiteral("SNS registration failed with status %1").arg(answer.status));
  }
  co_return true;
}

}  // namespace quenvex::app
