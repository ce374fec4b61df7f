/*
 * Fetches the signed-in account from the backend, sending the session token as a bearer header,
 * and reads the answer into an AccountInfo.
 */
#include "services/account_service.h"

#include "services/answer_members.h"
#include "services/app_state.h"
#include "services/session_token.h"

namespace quenvex::app {

AccountInfo AccountInfo::fromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  const auto testUser = object.find("is_test_user");
  return {strictTextMember(object, "email"), strictTextMember(object, "uuid"),
          testUser != object.end() && testUser->is_boolean() && testUser->get<bool>()};
}

QCoro::Task<AccountInfo> AccountService::fetchMe() {
  const std::optional<QString>& token = AppState::instance().authToken;
  // No request is made without a non-empty token; the exception then carries kNotAuthenticated.
  if (!token || token->isEmpty()) throw AccountException(QString::fromLatin1(kNotAuthenticated));
  const ApiHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}};
  const ApiResponse response = co_await client_->get(QStringLiteral("/api/v1/auth/me"), headers);
  if (!response.isSuccess()) {
    // The error code read from the failure body becomes the message, or kFallbackError when none
    // can be read.
    throw AccountException(errorCodeOf(response.bodyBytes).value_or(QString::fromLatin1(kFallbackError)));
  }
  co_return AccountInfo::fromJson(response.bodyBytes);
}

}  // namespace quenvex::app
