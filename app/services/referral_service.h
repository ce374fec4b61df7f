#pragma once
// The user's referral code with its counters, and whether a referral
// congratulation is waiting to be shown.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

class ReferralException : public ServiceException {
 public:
  explicit ReferralException(QString message) : ServiceException("ReferralException", std::move(message)) {}
};

struct ReferralInfo {
  QString code;
  qint64 referredCount = 0;
  qint64 rewardedCount = 0;

  static ReferralInfo fromJson(const QByteArray& body);
};

enum class ReferralRole { referrer, referee };
// "ReferralRole.referrer"
QString toString(ReferralRole role);

class ReferralService {
 public:
  static constexpr const char* kNotAuthenticated = "not_authenticated";
  static constexpr const char* kCodePrefix = "referral_code:";

  explicit ReferralService(const HTTPClient& client = HTTPClient::shared()) : client_(&client) {}

  // Also keeps a non-empty code under "referral_code:<the token's uuid>".
  QCoro::Task<ReferralInfo> fetch();
  // Null when signed out, on any failure (logged) or for an unknown role.
  QCoro::Task<std::optional<ReferralRole>> checkPendingCongrats();

 private:
  QCoro::Task<std::optional<ReferralRole>> askPendingCongrats(QString token);

  const HTTPClient* client_;
};

}  // namespace quenvex::app
