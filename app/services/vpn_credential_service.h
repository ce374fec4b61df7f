#pragma once
// The short-lived VPN credential (the VLESS user id, its expiry, the user's
// speed limit), fetched with the session token and the device secret and kept
// until shortly before it expires. Each VpnPlatform and browser proxy owns a
// service of its own, so each keeps its own cache.
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include "services/device_secret_service.h"

namespace quenvex::app {

class HTTPClient;

struct VpnCredential {
  QString uuidHex;      // exactly 32 characters
  QDateTime expiresAt;  // UTC
  qint64 speedLimitKbps = 0;  // kbit/s, 0 .. 2^31
};

// Codes: "state_not_initialized", "network_connection_issue", "invalid_auth",
// "retryable", or the server's own "error" (e.g. "device_limit_exceeded").
class VpnCredentialException : public std::exception {
 public:
  explicit VpnCredentialException(QString code);
  const QString& code() const { return code_; }
  // "VpnCredentialException: <code>"
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  std::string what_;
};

class VpnCredentialService {
 public:
  using UserAgentBuilder = std::function<QCoro::Task<QString>()>;

  static constexpr const char* kPath = "/api/v1/vpn-auth/credential";
  // A cached credential is reused only while it expires more than this ahead.
  static constexpr std::chrono::seconds kReuseMargin{120};
  static constexpr qint64 kMaxSpeedLimitKbps = qint64{1} << 31;

  // The user agent is the device-secret service's unless a test gives another.
  explicit VpnCredentialService(const HTTPClient& client,
                                UserAgentBuilder userAgent = &DeviceSecretService::buildUserAgent);
  VpnCredentialService();

  // The cached credential, or a fresh one. Throws VpnCredentialException
  // (codes above), JsonTypeError for a 2xx answer of the wrong shape, and lets
  // other failures of the host call pass. The service must outlive the call.
  QCoro::Task<VpnCredential> credential(bool forceRefresh = false);

  const std::optional<VpnCredential>& cachedCredential() const { return cached_; }

 private:
  bool canReuseCache() const;

  const HTTPClient* client_;
  UserAgentBuilder userAgent_;
  std::optional<VpnCredential> cached_;
};

}  // namespace quenvex::app
