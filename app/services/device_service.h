#pragma once
// The account's linked devices: the list with its limits, unlinking this
// installation, and (developer tweaks) resetting the month's unlink counter.
// Also the readable label of a device's stored user agent.
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QString>

#include "services/device_secret_service.h"
#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

class DeviceServiceException : public ServiceException {
 public:
  explicit DeviceServiceException(QString message) : ServiceException("DeviceServiceException", std::move(message)) {}
};

// The unlink was refused: the month's unlinks are used up.
class UnlinkLimitException : public ServiceException {
 public:
  static constexpr qint64 kDefaultLimit = 3;
  UnlinkLimitException(QString message, qint64 limit)
      : ServiceException("UnlinkLimitException", std::move(message)), limit_(limit) {}
  qint64 limit() const { return limit_; }

 private:
  qint64 limit_;
};

struct DeviceInfo {
  QString deviceId;
  qint64 linkedAt = 0;  // Unix seconds; 0 or less: unknown
  QString userAgent;
};

struct DevicesInfo {
  std::vector<DeviceInfo> devices;
  qint64 count = 0;
  qint64 maxDevices = 2;
  qint64 unlinkLimit = 3;
  qint64 unlinksUsedThisMonth = 0;

  // Never below 0 nor above the limit.
  qint64 unlinksRemaining() const;
  // JsonBodyException (not an object) or JsonTypeError (a member's type).
  static DevicesInfo fromJson(const QByteArray& body);
};

struct UnlinkResult {
  std::optional<qint64> limit;
  std::optional<bool> unlinked;
  std::optional<bool> alreadyUnlinked;
  std::optional<qint64> remaining;

  static UnlinkResult fromJson(const QByteArray& body);
};

// What a device's user agent says: its system and maker, when it says so.
struct ParsedDevice {
  QString os;
  QString osVersion;
  QString brand;
  QString model;

  static ParsedDevice parse(const QString& userAgent);

  QString displayLabel() const;
  QString displayOsLine() const;
  // A Material Icons glyph's code point.
  char32_t platformIcon() const;

  bool operator==(const ParsedDevice&) const = default;
};

class DeviceService {
 public:
  static constexpr const char* kSignInFirst = "Please sign in first.";
  static constexpr const char* kDeviceNotInitialized = "device_not_initialized";
  static constexpr const char* kFallbackError = "Something went wrong.";

  explicit DeviceService(const HTTPClient& client = HTTPClient::shared(),
                         std::shared_ptr<DeviceSecretService> secrets = std::make_shared<DeviceSecretService>());

  QCoro::Task<DevicesInfo> fetchDevices();
  // Unlinks this installation; the device secret comes from the secure storage.
  // Once the server has unlinked it, this device is marked unlinked in
  // AppState, whether or not the caller is still there to see the answer.
  QCoro::Task<UnlinkResult> unlinkCurrentDevice();
  QCoro::Task<void> resetUnlinkCounter();

  // The id the service lists this installation under: the lower-case hex
  // SHA-256 of the secret's UTF-8 bytes.
  static QCoro::Task<QString> deviceIdForSecret(QString secret);

 private:
  QCoro::Task<ApiResponse> postWithDevice(QString path);

  const HTTPClient* client_;
  std::shared_ptr<DeviceSecretService> secrets_;
};

}  // namespace quenvex::app
