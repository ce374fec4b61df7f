#pragma once
// The signed-in account's record, for the profile sheet.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

class AccountException : public ServiceException {
 public:
  explicit AccountException(QString message) : ServiceException("AccountException", std::move(message)) {}
};

struct AccountInfo {
  std::optional<QString> email;
  std::optional<QString> uuid;
  bool isTestUser = false;  // only a JSON true counts

  // JsonBodyException (not an object) or JsonTypeError (a member's type).
  static AccountInfo fromJson(const QByteArray& body);
};

class AccountService {
 public:
  static constexpr const char* kNotAuthenticated = "not_authenticated";
  static constexpr const char* kFallbackError = "account_fetch_failed";

  explicit AccountService(const HTTPClient& client = HTTPClient::shared()) : client_(&client) {}

  QCoro::Task<AccountInfo> fetchMe();

 private:
  const HTTPClient* client_;
};

}  // namespace quenvex::app
