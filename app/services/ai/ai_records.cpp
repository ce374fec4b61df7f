/*
 * Reads the AI server's status record and weekly usage record from response bodies and derives
 * values from them. The status text maps to an AiBackendStatus. Number members that are missing or
 * of the wrong kind become zero or no time rather than failures, while a wrongly typed irc,
 * buckets or bucket is a JsonTypeError. The helpers clamp or reject values that would not fit in
 * qint64 or a QDateTime. The file also works out the current UTC week and formats dates as ISO
 * text.
 */
#include "services/ai/ai_service.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "services/answer_members.h"
#include "services/json_reading.h"
#include "services/session_token.h"

// The AI server's records as the backend sends them, read without any
// network part, so they can be checked on arbitrary bytes on their own.
namespace quenvex::app {
namespace {

// Exact, case-sensitive matches; any other text, including the empty one used when status is
// absent, reads as error.
AiBackendStatus backendStatusOf(const QString& text) {
  if (text == u"ready") return AiBackendStatus::ready;
  if (text == u"provisioning") return AiBackendStatus::provisioning;
  if (text == u"missing") return AiBackendStatus::missing;
  return AiBackendStatus::error;
}

// Beyond this (some 30 million years) a date cannot be held: no time.
constexpr qint64 kLatestUnixSeconds = 1'000'000'000'000'000;

// An integer as is, a floating-point number truncated; anything else, or a
// result of zero or less, is no time.
std::optional<QDateTime> unixSeconds(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  qint64 seconds = 0;
  if (it->is_number_unsigned()) {
    // Unsigned values above the limit are clamped to one past it, so the cast cannot overflow and
    // the range check below rejects them.
    seconds = static_cast<qint64>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kLatestUnixSeconds + 1));
  } else if (it->is_number_integer()) {
    seconds = it->get<qint64>();
  } else if (it->is_number_float()) {
    const double truncated = std::trunc(it->get<double>());
    // Checked before the cast, which would be undefined beyond qint64; e.g. 1.7e9 truncates to a
    // valid time, while 1e300 gives no time.
    if (!std::isfinite(truncated) || std::abs(truncated) > double(kLatestUnixSeconds)) return std::nullopt;
    seconds = static_cast<qint64>(truncated);
  } else {
    return std::nullopt;
  }
  // Zero, negative and over-limit seconds all give no time.
  if (seconds <= 0 || seconds > kLatestUnixSeconds) return std::nullopt;
  const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  if (!time.isValid()) return std::nullopt;
  return time;
}

double numberOrZero(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  // A missing or non-number member counts as zero.
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Counts beyond the 64-bit range stop at its ends rather than wrapping.
qint64 truncatedCountOrZero(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return 0;
  if (it->is_number_unsigned()) {
    return static_cast<qint64>(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
  }
  if (it->is_number_integer()) return it->get<qint64>();
  const double truncated = std::trunc(it->get<double>());
  // Floats are truncated toward zero, so 3.9 gives 3; beyond about plus or minus 9.2e18, just
  // inside qint64's range, they read as zero.
  return std::isfinite(truncated) && std::abs(truncated) < 9.2e18 ? static_cast<qint64>(truncated) : 0;
}

qint64 saturatingSum(qint64 a, qint64 b) {
  qint64 sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Overflow needs both operands to share a sign, so b's sign gives the direction: max plus 1
  // stays max.
  return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

}  // namespace

QString toString(AiBackendStatus status) {
  switch (status) {
    case AiBackendStatus::ready: return QStringLiteral("AiBackendStatus.ready");
    case AiBackendStatus::provisioning: return QStringLiteral("AiBackendStatus.provisioning");
    case AiBackendStatus::missing: return QStringLiteral("AiBackendStatus.missing");
    case AiBackendStatus::error: break;
  }
  return QStringLiteral("AiBackendStatus.error");
}

AiStatus AiStatus::fromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  AiStatus status;
  // An absent status reads as an empty text and therefore as error.
  status.status = backendStatusOf(strictTextMember(object, "status").value_or(QString()));
  auto irc = object.find("irc");
  // An absent or null irc leaves it unset; any other non-object is a type error.
  if (irc != object.end() && !irc->is_null()) {
    if (!irc->is_object()) throw JsonTypeError("\"irc\" is not an object");
    status.irc = AiIrcInfo{strictTextMember(*irc, "host"), integerMember(*irc, "port"), strictTextMember(*irc, "channel"),
                           strictTextMember(*irc, "nickname")};
  }
  status.publicIpv4 = strictTextMember(object, "public_ipv4");
  status.gatewayAdminToken = strictTextMember(object, "gateway_admin_token");
  // created_at becomes no time, rather than a failure, when it is not a usable count of seconds.
  status.createdAt = unixSeconds(object, "created_at");
  return status;
}

bool AiStatus::isReachable() const {
  return status == AiBackendStatus::ready && hasText(publicIpv4) && hasText(gatewayAdminToken);
}

double AiWeeklyUsage::usedFraction() const {
  // Written as a negation so that a zero, negative or NaN limit reads as nothing used. Example:
  // cost 3 of a limit of 12 gives 0.25, and cost 20 clamps to 1.
  if (!(weeklyLimit > 0)) return 0.0;
  return std::clamp(totalCost / weeklyLimit, 0.0, 1.0);
}

AiWeeklyUsage AiWeeklyUsage::fromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  AiWeeklyUsage usage;
  auto buckets = object.find("buckets");
  if (buckets != object.end() && !buckets->is_null()) {
    if (!buckets->is_array()) throw JsonTypeError("\"buckets\" is not an array");
    // Each bucket adds its cost and request count; a missing member adds zero, and the count sum
    // stops at qint64's ends.
    for (const nlohmann::json& bucket : *buckets) {
      if (!bucket.is_object()) throw JsonTypeError("a bucket is not an object");
      usage.totalCost += numberOrZero(bucket, "cost");
      usage.requestCount = saturatingSum(usage.requestCount, truncatedCountOrZero(bucket, "request_count"));
    }
  }
  // Without a numeric limit the week reads as unlimited: nothing used.
  usage.weeklyLimit = numberOrZero(object, "weekly_limit");
  strictBoolMember(object, "partial");
  return usage;
}

UtcWeek currentUtcWeek(const QDateTime& now) {
  // now is converted to UTC first, so the week's bounds do not depend on the local time zone.
  const QDate today = now.toUTC().date();
  // dayOfWeek runs from 1 on Monday to 7 on Sunday, so a Thursday steps back 3 days; the end is
  // the following Monday, seven days on.
  const QDate start = today.addDays(-(today.dayOfWeek() - 1));
  return {start, start.addDays(7)};
}

QString isoDate(const QDate& date) {
  // Zero-padded to four, two and two digits, so year 7, month 3, day 9 gives 0007-03-09.
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace quenvex::app
