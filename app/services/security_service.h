#pragma once
// The signed-in user's security operations: changing the password, deleting
// the account, and authenticator-app two-factor authentication. Server codes
// become sentences the sheets show as they are.
#include <QCoroTask>
#include <QString>

#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

class SecurityServiceException : public ServiceException {
 public:
  explicit SecurityServiceException(QString message, QString code = {})
      : ServiceException("SecurityServiceException", std::move(message)), code_(std::move(code)) {}
  // The server's raw code of a failed account deletion; empty otherwise.
  const QString& code() const { return code_; }

 private:
  QString code_;
};

struct TwoFactorEnrollment {
  QString secret;
  QString otpauthUri;
};

class SecurityService {
 public:
  static constexpr const char* kSignInFirst = "Please sign in first.";
  static constexpr const char* kDeviceNotInitialized = "Device is not initialized.";

  explicit SecurityService(const HTTPClient& client = HTTPClient::shared()) : client_(&client) {}

  QCoro::Task<void> changePassword(QString oldPassword, QString newPassword);
  // Once the server has deleted the account, its session ends here: the
  // user's cached model level, the stored token and AppState's token go.
  QCoro::Task<void> deleteAccount(QString password);
  QCoro::Task<bool> twoFactorStatus();
  QCoro::Task<TwoFactorEnrollment> twoFactorEnrollStart();
  QCoro::Task<void> twoFactorEnrollVerify(QString code);
  QCoro::Task<void> twoFactorDisable(QString code);

  // The sentence for a failed answer: the translated "error", the code itself
  // when it is not a known one, or "Request failed (<status>)." without one.
  static QString messageFor(int status, const QByteArray& body);

 private:
  struct Request;
  QCoro::Task<ApiResponse> send(Request request);

  const HTTPClient* client_;
};

}  // namespace quenvex::app
