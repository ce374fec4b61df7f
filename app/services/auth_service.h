#pragma once
// Account entry: registration, sign-in (with an optional authenticator code),
// e-mail verification, code re-sending and the three-step password reset,
// each one POST through the API client carrying the device secret. The
// session token that sign-in returns is kept in the secure storage. The
// service holds nothing but its collaborators; screens make one where needed.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include "securestore/secure_storage.h"
#include "services/http_client.h"

#include "services/service_exception.h"

namespace quenvex::app {

// Either the service's error code ("email_not_verified", "totp_required",
// compared by the screens) or a readable sentence.
class AuthException : public ServiceException {
 public:
  explicit AuthException(QString message) : ServiceException("AuthException", std::move(message)) {}
};

// Why a code is re-sent. (`register` is a C++ keyword: the value for a new
// account is `registration`, its text form still "VerifyPurpose.register".)
enum class VerifyPurpose { registration, reset };
// "verify" or "reset": what the resend request sends.
QString wireValue(VerifyPurpose purpose);
// "VerifyPurpose.register", "VerifyPurpose.reset".
QString toString(VerifyPurpose purpose);

class AuthService {
 public:
  static constexpr const char* kTokenKey = "auth_token";
  // Preference set while the keyring holds the token of an ended session
  // that it refused to delete; such a token is never loaded again.
  static constexpr const char* kDiscardedTokenKey = "auth_token_discarded";
  static constexpr const char* kDeviceNotInitialized = "device_not_initialized";
  static constexpr const char* kFallbackError = "Something went wrong. Please try again.";

  // The defaults are read at the call: the shared client, the platform's store.
  explicit AuthService(
      const HTTPClient& client = HTTPClient::shared(),
      std::shared_ptr<securestore::SecureStorage> storage = securestore::SecureStorage::defaultInstance());

  // Every request: AuthException "device_not_initialized" (nothing sent)
  // without a device secret in AppState; AuthException with the answer's
  // "error" (or the fallback sentence) for a status outside 200..299;
  // ApiNetworkException as the client throws it.
  QCoro::Task<void> registerAccount(QString email, QString password,
                                    std::optional<QString> referralCode = std::nullopt);
  // Stores the answer's token under "auth_token" and returns it. A success
  // body that is no JSON object: JsonBodyException; one without a token (or
  // an empty one): AuthException with the fallback sentence, nothing stored.
  QCoro::Task<QString> login(QString email, QString password, std::optional<QString> totpCode = std::nullopt);
  // As login.
  QCoro::Task<QString> verifyEmail(QString email, QString code);
  QCoro::Task<void> resendCode(QString email, VerifyPurpose purpose);
  QCoro::Task<void> forgotPassword(QString email);
  QCoro::Task<void> verifyResetCode(QString email, QString code);
  QCoro::Task<void> resetPassword(QString email, QString code, QString newPassword);

  // The stored token while its "exp" is after the current second; an
  // unusable one, or one of a session whose end the keyring refused to
  // record, is deleted. AppState is left alone.
  QCoro::Task<std::optional<QString>> loadToken();
  // Empties AppState's authToken first, then deletes the item; a storage
  // failure still reaches the caller, after marking the kept item void.
  QCoro::Task<void> clearToken();

  // "sub" of AppState's authToken.
  static std::optional<QString> currentUserEmail();
  // The e-mail's part before the first "@", its first character upper-cased;
  // nullopt when that is empty.
  static std::optional<QString> currentUserDisplayName();

 private:
  struct Request;
  QCoro::Task<ApiResponse> send(Request request);
  QCoro::Task<QString> storeToken(QByteArray body);

  const HTTPClient* client_;
  std::shared_ptr<securestore::SecureStorage> storage_;
};

}  // namespace quenvex::app
