#include "services/auth_service.h"

#include <nlohmann/json.hpp>

#include "prefs/preferences.h"
#include "services/app_state.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/json_reading.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

constexpr const char* kAuthLogger = "AuthService";

void authLog(const QString& message) { devLog(QString::fromLatin1(kAuthLogger), message); }

// The answer's "error" when the body is a UTF-8 JSON object holding it as a
// text; no other member is read.
QString errorTextOf(const QByteArray& body) {
  const auto object = parseStrictJsonObject(body);
  const auto error = object ? textMember(*object, "error") : std::nullopt;
  return error.value_or(QString::fromLatin1(AuthService::kFallbackError));
}

QString discardedKey() { return QString::fromLatin1(AuthService::kDiscardedTokenKey); }

bool storedTokenDiscarded() {
  return prefs::Preferences::defaultInstance()->getBool(discardedKey()).value_or(false);
}

// The marker lives beside the keyring, so it holds when the keyring fails.
void setStoredTokenDiscarded(bool discarded) {
  try {
    const auto preferences = prefs::Preferences::defaultInstance();
    if (discarded) {
      preferences->set(discardedKey(), true);
    } else if (preferences->get(discardedKey())) {
      preferences->remove(discardedKey());
    }
  } catch (const std::exception& error) {
    authLog(QStringLiteral("[auth] could not record the stored token's state: %1").arg(QString::fromUtf8(error.what())));
  }
}

}  // namespace

QString wireValue(VerifyPurpose purpose) {
  return purpose == VerifyPurpose::reset ? QStringLiteral("reset") : QStringLiteral("verify");
}

QString toString(VerifyPurpose purpose) {
  return purpose == VerifyPurpose::reset ? QStringLiteral("VerifyPurpose.reset")
                                         : QStringLiteral("VerifyPurpose.register");
}

// One POST: the operation names its log lines; the body keeps its key order.
struct AuthService::Request {
  QString operation;
  QString path;
  nlohmann::ordered_json body;
  QString email;
  QString startDetail;  // after the e-mail on the start line
  bool logBodyLength = false;
};

AuthService::AuthService(const HTTPClient& client, std::shared_ptr<securestore::SecureStorage> storage)
    : client_(&client), storage_(std::move(storage)) {}

QCoro::Task<ApiResponse> AuthService::send(Request request) {
  authLog(QStringLiteral("[auth] %1 start: email=%2%3")
          .arg(request.operation, request.email, request.startDetail));
  QByteArray body = QByteArray::fromStdString(request.body.dump());
  const std::optional<QString> secret = AppState::instance().deviceSecret;
  if (!hasText(secret)) throw AuthException(QString::fromLatin1(kDeviceNotInitialized));
  ApiHeaders headers{{QStringLiteral("X-Device-Auth"), *secret}};
  const ApiResponse response = co_await client_->post(request.path, std::move(headers), std::move(body));
  QString line =
      QStringLiteral("[auth] %1 response: status=%2").arg(request.operation).arg(response.statusCode);
  if (request.logBodyLength) line += QStringLiteral(" body_len=%1").arg(response.bodyBytes.size());
  authLog(line);
  if (!response.isSuccess()) throw AuthException(errorTextOf(response.bodyBytes));
  co_return response;
}

QCoro::Task<QString> AuthService::storeToken(QByteArray body) {
  const nlohmann::json answer = requireJsonObject(body);
  const auto member = answer.find("token");
  if (member != answer.end() && !member->is_null() && !member->is_string()) {
    throw JsonBodyException("\"token\" is not a text");
  }
  // A success without a token is no session: nothing is stored.
  QString token = textMember(answer, "token").value_or(QString());
  if (token.isEmpty()) throw AuthException(QString::fromLatin1(kFallbackError));
  co_await storage_->write(QString::fromLatin1(kTokenKey), token);
  // Only after the write: should clearing the marker fail, the new token is
  // given up at the next start rather than an old one kept.
  setStoredTokenDiscarded(false);
  co_return token;
}

QCoro::Task<void> AuthService::registerAccount(QString email, QString password,
                                               std::optional<QString> referralCode) {
  Request request{QStringLiteral("register"), QStringLiteral("/api/v1/auth/register"), {}, email, {}, true};
  request.body["email"] = email.toStdString();
  request.body["password"] = password.toStdString();
  if (hasText(referralCode)) request.body["referral_code"] = referralCode->toStdString();
  co_await send(std::move(request));
}

QCoro::Task<QString> AuthService::login(QString email, QString password, std::optional<QString> totpCode) {
  Request request{QStringLiteral("login"), QStringLiteral("/api/v1/auth/login"), {}, email, {}, true};
  request.body["email"] = email.toStdString();
  request.body["password"] = password.toStdString();
  if (hasText(totpCode)) request.body["totp_code"] = totpCode->toStdString();
  const ApiResponse response = co_await send(std::move(request));
  QString token = co_await storeToken(response.bodyBytes);
  authLog(QStringLiteral("[auth] login token stored (len=%1)").arg(token.size()));
  co_return token;
}

QCoro::Task<QString> AuthService::verifyEmail(QString email, QString code) {
  Request request{
      QStringLiteral("verifyEmail"), QStringLiteral("/api/v1/auth/verify-email"), {}, email, {}, false};
  request.body["email"] = email.toStdString();
  request.body["code"] = code.toStdString();
  const ApiResponse response = co_await send(std::move(request));
  co_return co_await storeToken(response.bodyBytes);
}

QCoro::Task<void> AuthService::resendCode(QString email, VerifyPurpose purpose) {
  Request request{QStringLiteral("resendCode"),
                  QStringLiteral("/api/v1/auth/resend-code"),
                  {},
                  email,
                  QStringLiteral(" purpose=") + wireValue(purpose),
                  false};
  request.body["email"] = email.toStdString();
  request.body["purpose"] = wireValue(purpose).toStdString();
  co_await send(std::move(request));
}

QCoro::Task<void> AuthService::forgotPassword(QString email) {
  Request request{
      QStringLiteral("forgotPassword"), QStringLiteral("/api/v1/auth/forgot-password"), {}, email, {}, false};
  request.body["email"] = email.toStdString();
  co_await send(std::move(request));
}

QCoro::Task<void> AuthService::verifyResetCode(QString email, QString code) {
  Request request{QStringLiteral("verifyResetCode"),
                  QStringLiteral("/api/v1/auth/verify-reset-code"),
                  {},
                  email,
                  {},
                  false};
  request.body["email"] = email.toStdString();
  request.body["code"] = code.toStdString();
  co_await send(std::move(request));
}

QCoro::Task<void> AuthService::resetPassword(QString email, QString code, QString newPassword) {
  Request request{
      QStringLiteral("resetPassword"), QStringLiteral("/api/v1/auth/reset-password"), {}, email, {}, false};
  request.body["email"] = email.toStdString();
  request.body["code"] = code.toStdString();
  request.body["new_password"] = newPassword.toStdString();
  co_await send(std::move(request));
}

QCoro::Task<std::optional<QString>> AuthService::loadToken() {
  if (storedTokenDiscarded()) {
    // The session ended while the keyring refused to delete its token: the
    // token is void whether or not it can be deleted now.
    bool deleted = true;
    try {
      co_await storage_->remove(QString::fromLatin1(kTokenKey));
    } catch (const std::exception& error) {
      deleted = false;
      authLog(QStringLiteral("[auth] stored token of an ended session not deleted: %1")
              .arg(QString::fromUtf8(error.what())));
    }
    if (deleted) {
      setStoredTokenDiscarded(false);
      authLog(QStringLiteral("[auth] stored token of an ended session, cleared"));
    }
    co_return std::nullopt;
  }
  std::optional<QString> token = co_await storage_->read(QString::fromLatin1(kTokenKey));
  if (!token) co_return std::nullopt;
  if (isTokenUnexpired(*token, Clock::current().now())) co_return token;
  co_await storage_->remove(QString::fromLatin1(kTokenKey));
  authLog(QStringLiteral("[auth] stored token expired, cleared"));
  co_return std::nullopt;
}

QCoro::Task<void> AuthService::clearToken() {
  AppState::instance().authToken.reset();
  try {
    co_await storage_->remove(QString::fromLatin1(kTokenKey));
  } catch (const std::exception& error) {
    authLog(QStringLiteral("[auth] stored token not deleted: %1").arg(QString::fromUtf8(error.what())));
    setStoredTokenDiscarded(true);
    throw;
  }
  setStoredTokenDiscarded(false);
}

std::optional<QString> AuthService::currentUserEmail() {
  const std::optional<QString>& token = AppState::instance().authToken;
  if (!hasText(token)) return std::nullopt;
  return tokenStringClaim(*token, "sub");
}

std::optional<QString> AuthService::currentUserDisplayName() {
  const auto email = currentUserEmail();
  if (!hasText(email)) return std::nullopt;
  const QString local = email->section(u'@', 0, 0);
  if (local.isEmpty()) return std::nullopt;
  return QString(local.front()).toUpper() + local.mid(1);
}

}  // namespace quenvex::app
