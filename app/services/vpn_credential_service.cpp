#include "services/vpn_credential_service.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "services/answer_members.h"
#include "services/app_state.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/http_client.h"
#include "services/json_reading.h"

namespace quenvex::app {
namespace {

void credentialLog(const QString& message) { devLog(QStringLiteral("VpnCredentialService"), message); }

QString lengthState(const std::optional<QString>& value) {
  return value ? QStringLiteral("set(len=%1)").arg(value->size()) : QStringLiteral("NULL");
}

// Absent or null: "". Anything but a text: JsonTypeError naming the member.
QString textOrEmpty(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return QString();
  if (!it->is_string()) throw JsonTypeError(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

QDateTime instantOfUnixSeconds(qint64 seconds) {
  constexpr qint64 kMsPerSecond = 1000;
  if (seconds > std::numeric_limits<qint64>::max() / kMsPerSecond) {
    throw JsonTypeError("\"expires_at\" is beyond the range of an instant");
  }
  QDateTime instant = QDateTime::fromMSecsSinceEpoch(seconds * kMsPerSecond, Qt::UTC);
  if (!instant.isValid()) throw JsonTypeError("\"expires_at\" is beyond the range of an instant");
  return instant;
}

// The 2xx answer checked; the user id itself is never logged.
VpnCredential credentialFromAnswer(const QByteArray& body) {
  const auto object = parseJsonObject(body);
  if (!object) throw JsonTypeError("the credential answer is not a JSON object");
  const QString uuidHex = textOrEmpty(*object, "uuid_hex");
  const qint64 expiresAt = integerMember(*object, "expires_at").value_or(0);
  const qint64 speedLimit =
      std::clamp<qint64>(integerMember(*object, "speed_limit_kbps").value_or(0), 0, VpnCredentialService::kMaxSpeedLimitKbps);
  credentialLog(QStringLiteral("[credential] success uuid_hex_len=%1 expires_at=%2 speed_limit_kbps=%3")
          .arg(uuidHex.size())
          .arg(expiresAt)
          .arg(speedLimit));
  if (uuidHex.size() != 32 || expiresAt <= 0) {
    credentialLog(QStringLiteral("[credential] invalid response: uuid_hex_len=%1 expires_at=%2").arg(uuidHex.size()).arg(expiresAt));
    throw VpnCredentialException(QStringLiteral("invalid_auth"));
  }
  return VpnCredential{uuidHex, instantOfUnixSeconds(expiresAt), speedLimit};
}

// The server's "error" text, or "retryable" when the body does not carry one.
QString errorCodeOrRetryable(const QByteArray& body) {
  return errorCodeOf(body).value_or(QStringLiteral("retryable"));
}

QByteArray requestBody(const QString& token, const QString& deviceSecret, const QString& userAgent) {
  nlohmann::ordered_json body;
  body["auth_token"] = token.toStdString();
  body["device_secret"] = deviceSecret.toStdString();
  body["user_agent"] = userAgent.toStdString();
  return QByteArray::fromStdString(body.dump());
}

}  // namespace

VpnCredentialException::VpnCredentialException(QString code)
    : code_(std::move(code)), what_(toString().toStdString()) {}

QString VpnCredentialException::toString() const { return QStringLiteral("VpnCredentialException: ") + code_; }

VpnCredentialService::VpnCredentialService(const HTTPClient& client, UserAgentBuilder userAgent)
    : client_(&client), userAgent_(std::move(userAgent)) {}

VpnCredentialService::VpnCredentialService() : VpnCredentialService(HTTPClient::shared()) {}

bool VpnCredentialService::canReuseCache() const {
  if (!cached_ || AppState::instance().currentDeviceUnlinked()) return false;
  const qint64 marginMs = std::chrono::milliseconds(kReuseMargin).count();
  return Clock::current().now().msecsTo(cached_->expiresAt) > marginMs;
}

QCoro::Task<VpnCredential> VpnCredentialService::credential(bool forceRefresh) {
  if (!forceRefresh && canReuseCache()) co_return *cached_;

  const AppState& state = AppState::instance();
  const std::optional<QString> token = state.authToken;
  const std::optional<QString> deviceSecret = state.deviceSecret;
  credentialLog(QStringLiteral("[credential] state check: authToken=%1 deviceSecret=%2")
          .arg(lengthState(token), lengthState(deviceSecret)));
  if (!hasText(token)) {
    credentialLog(QStringLiteral("[credential] authToken missing in AppState — state_not_initialized"));
    throw VpnCredentialException(QStringLiteral("state_not_initialized"));
  }
  if (!hasText(deviceSecret)) {
    credentialLog(QStringLiteral("[credential] deviceSecret missing in AppState — state_not_initialized"));
    throw VpnCredentialException(QStringLiteral("state_not_initialized"));
  }

  const QString userAgent = co_await userAgent_();
  credentialLog(QStringLiteral("[credential] calling ") + QString::fromLatin1(kPath));
  QByteArray body = requestBody(*token, *deviceSecret, userAgent);
  std::optional<ApiResponse> response;
  try {
    response = co_await client_->retryablePost(std::move(body));
  } catch (const ApiNetworkException&) {
    response.reset();
  }
  if (!response) throw VpnCredentialException(QStringLiteral("network_connection_issue"));
  credentialLog(QStringLiteral("[credential] response status=%1 body_len=%2").arg(response->statusCode).arg(response->bodyBytes.size()));

  if (!response->isSuccess()) {
    const QString code = errorCodeOrRetryable(response->bodyBytes);
    credentialLog(QStringLiteral("[credential] error code=") + code);
    throw VpnCredentialException(code);
  }
  VpnCredential fresh = credentialFromAnswer(response->bodyBytes);
  cached_ = fresh;
  AppState::instance().setCurrentDeviceUnlinked(false);
  co_return fresh;
}

}  // namespace quenvex::app
