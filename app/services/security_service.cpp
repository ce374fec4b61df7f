/*
 * Sends the signed-in user's security requests through one private helper, send. send adds the
 * bearer token, and the device secret when asked, then GETs or POSTs and turns a failed answer
 * into SecurityServiceException with a translated sentence. Each request method builds a Request
 * with method, path and optional JSON body and awaits send. Only deleteAccount keeps the server's
 * raw code in the exception, and after success it clears the cached model level, the stored token
 * and AppState's token.
 */
#include "services/security_service.h"

#include <nlohmann/json.hpp>

#include "services/ai/ai_model_service.h"
#include "services/answer_members.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/dev_log.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

// Codes match exactly and case-sensitively; missing_auth and invalid_auth share one sentence, and
// any code not listed is shown as it is.
QString securityMessage(const QString& code) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"invalid_code", "That code is incorrect or expired. Try again."},
      {"already_enrolled", "Two-factor is already enabled."},
      {"no_pending_enrollment", "Start enrollment again \u2014 no pending setup found."},
      {"not_enrolled", "Two-factor is not enabled."},
      {"missing_auth", "Your session has expired. Please sign in again."},
      {"invalid_auth", "Your session has expired. Please sign in again."},
      {"old password is incorrect", "Old password is incorrect."},
      {"invalid_password", "Password is incorrect."},
  };
  for (const auto& [server, sentence] : kTable) {
    if (code == QLatin1String(server)) return QString::fromUtf8(sentence);
  }
  return code;
}

const QString kSecurityLogger = QStringLiteral("SecurityService");

// What the application still holds for an account the server has deleted.
// The cached model level is keyed by the user id in the token, so it goes
// while the token is still held. Neither failure stops the sign-out: the
// keyring's refusal leaves the token marked void, never loaded again.
QCoro::Task<void> forgetDeletedAccount() {
  try {
    co_await AiModelService().clearCachedLevel();
  } catch (const std::exception& error) {
    devLog(kSecurityLogger, QStringLiteral("[delete] model level not cleared: %1").arg(QString::fromUtf8(error.what())),
           LogLevel::Error);
  }
  try {
    AuthService auth;
    co_await auth.clearToken();
  } catch (const std::exception& error) {
    devLog(kSecurityLogger, QStringLiteral("[delete] stored token not cleared: %1").arg(QString::fromUtf8(error.what())),
           LogLevel::Error);
  }
  // Reset even when clearToken threw, so the running application stops sending the deleted
  // account's token.
  AppState::instance().authToken.reset();
}

}  // namespace

struct SecurityService::Request {
  QString method;
  QString path;
  // Only changePassword and deleteAccount set this, so the two-factor calls send the bearer token
  // alone.
  bool withDevice = false;
  // Without a body a POST sends an empty byte array, as enroll-start does.
  std::optional<nlohmann::ordered_json> body;
  bool keepsCode = false;  // the deletion reports the server's raw code
};

// E.g. status 500 with no code gives "Request failed (500).", while a body with code
// invalid_password gives "Password is incorrect." whatever the status.
QString SecurityService::messageFor(int status, const QByteArray& body) {
  const auto code = errorCodeOf(body);
  return code ? securityMessage(*code) : QStringLiteral("Request failed (%1).").arg(status);
}

QCoro::Task<ApiResponse> SecurityService::send(Request request) {
  const AppState& state = AppState::instance();
  // The token is checked before the device secret, so a signed-out user gets kSignInFirst even
  // without a secret; neither failure sends a request.
  if (!hasText(state.authToken)) throw SecurityServiceException(QString::fromLatin1(kSignInFirst));
  ApiHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *state.authToken}};
  if (request.withDevice) {
    if (!hasText(state.deviceSecret)) throw SecurityServiceException(QString::fromLatin1(kDeviceNotInitialized));
    headers.append({QStringLiteral("X-Device-Auth"), *state.deviceSecret});
  }
  // Keys are dumped compactly in insertion order, since the body is ordered_json.
  const QByteArray body = request.body ? QByteArray::fromStdString(request.body->dump()) : QByteArray();
  ApiResponse response;
  // Any method other than "GET" is sent as a POST.
  if (request.method == u"GET") {
    response = co_await client_->get(request.path, headers);
  } else {
    response = co_await client_->post(request.path, headers, body);
  }
  if (!response.isSuccess()) {
    // Only a deletion carries the raw code; every other failure throws with an empty code.
    const QString code = request.keepsCode ? errorCodeOf(response.bodyBytes).value_or(QString()) : QString();
    throw SecurityServiceException(messageFor(response.statusCode, response.bodyBytes), code);
  }
  co_return response;
}

QCoro::Task<void> SecurityService::changePassword(QString oldPassword, QString newPassword) {
  nlohmann::ordered_json body;
  body["old_password"] = oldPassword.toStdString();
  body["new_password"] = newPassword.toStdString();
  // The third field is withDevice: a password change also sends X-Device-Auth.
  Request request{QStringLiteral("POST"), QStringLiteral("/api/v1/auth/change-password"), true, body};
  co_await send(std::move(request));
}

QCoro::Task<void> SecurityService::deleteAccount(QString password) {
  nlohmann::ordered_json body;
  body["password"] = password.toStdString();
  // The trailing true is keepsCode, so a refused deletion exposes the server's code through
  // code().
  Request request{QStringLiteral("POST"), QStringLiteral("/api/v1/auth/delete-account"), true, body, true};
  co_await send(std::move(request));
  // Done here, not by the caller: the session of a deleted account ends even
  // when nobody waits for the answer any more.
  co_await forgetDeletedAccount();
}

QCoro::Task<bool> SecurityService::twoFactorStatus() {
  Request request{QStringLiteral("GET"), QStringLiteral("/api/v1/auth/2fa/status")};
  const ApiResponse response = co_await send(std::move(request));
  // An answer without a boolean "enabled" reads as disabled.
  co_return strictBoolMember(requireJsonObject(response.bodyBytes), "enabled").value_or(false);
}

QCoro::Task<TwoFactorEnrollment> SecurityService::twoFactorEnrollStart() {
  Request request{QStringLiteral("POST"), QStringLiteral("/api/v1/auth/2fa/enroll-start")};
  const ApiResponse response = co_await send(std::move(request));
  const nlohmann::json answer = requireJsonObject(response.bodyBytes);
  // Missing fields become empty strings, so an enrollment can come back with an empty secret or
  // URI.
  co_return TwoFactorEnrollment{strictTextMember(answer, "secret").value_or(QString()),
                                strictTextMember(answer, "otpauth_uri").value_or(QString())};
}

QCoro::Task<void> SecurityService::twoFactorEnrollVerify(QString code) {
  nlohmann::ordered_json body;
  body["code"] = code.toStdString();
  // withDevice is false here and in twoFactorDisable: two-factor codes go with the bearer token
  // only.
  Request request{QStringLiteral("POST"), QStringLiteral("/api/v1/auth/2fa/enroll-verify"), false, body};
  co_await send(std::move(request));
}

QCoro::Task<void> SecurityService::twoFactorDisable(QString code) {
  nlohmann::ordered_json body;
  body["code"] = code.toStdString();
  Request request{QStringLiteral("POST"), QStringLiteral("/api/v1/auth/2fa/disable"), false, body};
  co_await send(std::move(request));
}

}  // namespace quenvex::app
