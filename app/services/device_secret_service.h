#pragma once
// The device secret: a token the service signs once per installation. It is
// fetched directly over HTTPS (not through the tunnel), kept in the secure
// storage, and checked offline against the public key among the assets.
// A stored secret is never replaced; only the developer reset clears it.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QString>

#include "securestore/secure_storage.h"
#include "services/direct_https.h"
#include "services/user_agent.h"

#include "services/service_exception.h"

namespace quenvex::app {

class DeviceSecretException : public ServiceException {
 public:
  explicit DeviceSecretException(QString message) : ServiceException("DeviceSecretException", std::move(message)) {}
};

// Which check a device secret passed or failed, for the log: a refused
// secret dead-ends the start, so the cause must be findable.
enum class SecretCheck { valid, notSigned, noPublicKey, badSignature, badPayload, expired };
// A short English cause naming no part of the token.
QString describeSecretCheck(SecretCheck check);

class DeviceSecretService {
 public:
  static constexpr const char* kSecretKey = "device_secret_v2";
  // Written only by earlier versions; read once and moved to kSecretKey.
  static constexpr const char* kLegacySecretKey = "device_secret";
  static constexpr const char* kPath = "/api/v1/device-secret";
  static constexpr const char* kPublicKeyAsset = "device_public_key.hex";
  static constexpr std::chrono::seconds kFetchLimit{30};

  // The defaults are read at the call: the platform's store and client, the
  // machine's device facts.
  explicit DeviceSecretService(
      std::shared_ptr<securestore::SecureStorage> storage = securestore::SecureStorage::defaultInstance(),
      std::shared_ptr<DirectHttps> https = DirectHttps::defaultInstance(),
      DeviceInfoSource deviceInfo = machineDeviceInfo());

  // This machine's user agent; never fails.
  static QCoro::Task<QString> buildUserAgent();

  // Whether either item exists; values are not read.
  QCoro::Task<bool> hasStoredSecret();
  // The secret, moving a legacy item to the current key on the way.
  QCoro::Task<std::optional<QString>> getStoredSecret();
  // Asks the service for a secret and stores it. Refuses (sending nothing)
  // while one is stored. Transport failures (DirectHttpsException, including
  // the 30 s limit), a 200 body that is no JSON object (JsonBodyException)
  // and storage failures reach the caller as they are.
  QCoro::Task<QString> fetchAndSaveSecret();
  // True only for a valid signature by the asset key over the payload text
  // and an "exp" after now. Never throws.
  bool verifySecret(const QString& token) const;
  // The same check, telling which step failed. Never throws.
  SecretCheck checkSecret(const QString& token) const;
  // Deletes the current item, then the legacy one.
  QCoro::Task<void> clearStoredSecret();

 private:
  QCoro::Task<HttpsAnswer> postSecretRequest();

  std::shared_ptr<securestore::SecureStorage> storage_;
  std::shared_ptr<DirectHttps> https_;
  DeviceInfoSource deviceInfo_;
};

}  // namespace quenvex::app
