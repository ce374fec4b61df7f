/*
 * Talks to the referral endpoints for the signed-in user. fetch reads the user's code and counters
 * and keeps a non-empty code in the preferences; checkPendingCongrats asks whether a
 * congratulation is waiting. Both read the bearer token from AppState at call time. fetch throws
 * ReferralException when signed out or on a failed answer, while checkPendingCongrats turns a
 * failure into no role.
 */
#include "services/referral_service.h"

#include "prefs/preferences.h"
#include "services/answer_members.h"
#include "services/app_state.h"
#include "services/dev_log.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

// Info unless a caller asks otherwise; only the failed congratulation check logs at Error.
void referralLog(const QString& message, LogLevel level = LogLevel::Info) {
  devLog(QStringLiteral("ReferralService"), message, level);
}

// An absent or empty token both count as signed out, so no request goes out with a bare "Bearer "
// header.
std::optional<QString> signedInToken() {
  const std::optional<QString>& token = AppState::instance().authToken;
  if (!token || token->isEmpty()) return std::nullopt;
  return token;
}

ApiHeaders bearer(const QString& token) { return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}}; }

// The server's code becomes the message as it is, except invalid_auth, which asks for a new
// sign-in; a body without a code gives a generic sentence.
QString failureMessage(const QByteArray& body) {
  const auto code = errorCodeOf(body);
  if (!code) return QStringLiteral("Something went wrong.");
  if (*code == u"invalid_auth") return QStringLiteral("Please sign in again.");
  return *code;
}

}  // namespace

QString toString(ReferralRole role) {
  return role == ReferralRole::referrer ? QStringLiteral("ReferralRole.referrer") : QStringLiteral("ReferralRole.referee");
}

// A member the helpers give no value for falls back to an empty code or a count of 0.
ReferralInfo ReferralInfo::fromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  return {strictTextMember(object, "code").value_or(QString()),
          truncatedNumberMember(object, "referred_count").value_or(0),
          truncatedNumberMember(object, "rewarded_count").value_or(0)};
}

QCoro::Task<ReferralInfo> ReferralService::fetch() {
  const auto token = signedInToken();
  if (!token) throw ReferralException(QString::fromLatin1(kNotAuthenticated));
  const ApiHeaders headers = bearer(*token);
  const ApiResponse response = co_await client_->get(QStringLiteral("/api/v1/referral/me"), headers);
  // Only the status and the body's length are logged, so the code itself stays out of the log.
  referralLog(QStringLiteral("[referral] me response: status=%1 body_len=%2")
          .arg(response.statusCode)
          .arg(response.bodyBytes.size()));
  if (!response.isSuccess()) throw ReferralException(failureMessage(response.bodyBytes));
  ReferralInfo info = ReferralInfo::fromJson(response.bodyBytes);
  // The preference key uses the token's uuid claim, e.g. uuid "u1" stores under
  // "referral_code:u1"; without a uuid or a code nothing is stored, and the info is still
  // returned.
  const auto userId = tokenStringClaim(*token, "uuid");
  if (userId && !userId->isEmpty() && !info.code.isEmpty()) {
    prefs::Preferences::defaultInstance()->set(QString::fromLatin1(kCodePrefix) + *userId, info.code);
  }
  co_return info;
}

QCoro::Task<std::optional<ReferralRole>> ReferralService::checkPendingCongrats() {
  const auto token = signedInToken();
  if (!token) co_return std::nullopt;
  try {
    // A std::exception from the request or the parse is logged below and becomes null instead of
    // reaching the caller.
    const std::optional<ReferralRole> role = co_await askPendingCongrats(*token);
    co_return role;
  } catch (const std::exception& error) {
    referralLog(QStringLiteral("[referral] checkPendingCongrats failed: ") + QString::fromUtf8(error.what()), LogLevel::Error);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<ReferralRole>> ReferralService::askPendingCongrats(QString token) {
  const ApiHeaders headers = bearer(token);
  const ApiResponse response = co_await client_->get(QStringLiteral("/api/v1/referral/congrats"), headers);
  // A failed status gives null without throwing; only role texts "referrer" and "referee" map to a
  // role, anything else is null.
  if (!response.isSuccess()) co_return std::nullopt;
  const auto role = textMember(requireJsonObject(response.bodyBytes), "role");
  if (role == u"referrer") co_return ReferralRole::referrer;
  if (role == u"referee") co_return ReferralRole::referee;
  co_return std::nullopt;
}

}  // namespace quenvex::app
