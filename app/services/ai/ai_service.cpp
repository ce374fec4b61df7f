#include "services/ai/ai_service.h"

#include <cmath>

#include "services/answer_members.h"
#include "services/app_state.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/json_reading.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

void aiLog(const QString& message) { devLog(QString::fromLatin1(AiService::kLogger), message); }

AiBackendStatus backendStatusOf(const QString& text) {
  if (text == u"ready") return AiBackendStatus::ready;
  if (text == u"provisioning") return AiBackendStatus::provisioning;
  if (text == u"missing") return AiBackendStatus::missing;
  return AiBackendStatus::error;
}

// An integer as is, a floating-point number truncated; anything else, or a
// result of zero or less, is no time.
std::optional<QDateTime> unixSeconds(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  qint64 seconds = 0;
  if (it->is_number_integer()) {
    seconds = it->is_number_unsigned() ? static_cast<qint64>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX))
                                       : it->get<qint64>();
  } else if (it->is_number_float()) {
    const double truncated = std::trunc(it->get<double>());
    if (!std::isfinite(truncated) || std::abs(truncated) > 1e15) return std::nullopt;
    seconds = static_cast<qint64>(truncated);
  } else {
    return std::nullopt;
  }
  if (seconds <= 0) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

double numberOrZero(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

qint64 truncatedCountOrZero(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) return it->is_number_unsigned() ? static_cast<qint64>(it->get<std::uint64_t>()) : it->get<qint64>();
  const double truncated = std::trunc(it->get<double>());
  return std::isfinite(truncated) && std::abs(truncated) < 9.2e18 ? static_cast<qint64>(truncated) : 0;
}

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }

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
  status.status = backendStatusOf(strictTextMember(object, "status").value_or(QString()));
  auto irc = object.find("irc");
  if (irc != object.end() && !irc->is_null()) {
    if (!irc->is_object()) throw JsonTypeError("\"irc\" is not an object");
    status.irc = AiIrcInfo{strictTextMember(*irc, "host"), integerMember(*irc, "port"), strictTextMember(*irc, "channel"),
                           strictTextMember(*irc, "nickname")};
  }
  status.publicIpv4 = strictTextMember(object, "public_ipv4");
  status.gatewayAdminToken = strictTextMember(object, "gateway_admin_token");
  status.createdAt = unixSeconds(object, "created_at");
  return status;
}

bool AiStatus::isReachable() const {
  return status == AiBackendStatus::ready && hasText(publicIpv4) && hasText(gatewayAdminToken);
}

double AiWeeklyUsage::usedFraction() const {
  if (!(weeklyLimit > 0)) return 0.0;
  return std::clamp(totalCost / weeklyLimit, 0.0, 1.0);
}

AiWeeklyUsage AiWeeklyUsage::fromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  AiWeeklyUsage usage;
  auto buckets = object.find("buckets");
  if (buckets != object.end() && !buckets->is_null()) {
    if (!buckets->is_array()) throw JsonTypeError("\"buckets\" is not an array");
    for (const nlohmann::json& bucket : *buckets) {
      if (!bucket.is_object()) throw JsonTypeError("a bucket is not an object");
      usage.totalCost += numberOrZero(bucket, "cost");
      usage.requestCount += truncatedCountOrZero(bucket, "request_count");
    }
  }
  // Without a numeric limit the week reads as unlimited: nothing used.
  usage.weeklyLimit = numberOrZero(object, "weekly_limit");
  strictBoolMember(object, "partial");
  return usage;
}

UtcWeek currentUtcWeek(const QDateTime& now) {
  const QDate today = now.toUTC().date();
  const QDate start = today.addDays(-(today.dayOfWeek() - 1));
  return {start, start.addDays(7)};
}

QString isoDate(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

ApiHeaders AiService::authHeaders() {
  const std::optional<QString>& token = AppState::instance().authToken;
  if (!token || token->isEmpty()) return {};
  return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}};
}

QCoro::Task<AiStatus> AiService::readStatus(QString logName, QCoro::Task<ApiResponse> request) const {
  try {
    const ApiResponse response = co_await std::move(request);
    if (logName == u"getStatus" && response.statusCode == 401) co_return AiStatus::errorStatus();
    co_return AiStatus::fromJson(response.bodyBytes);
  } catch (const std::exception& error) {
    aiLog(QStringLiteral("[ai] %1 error: %2").arg(logName, describe(error)));
  }
  co_return AiStatus::errorStatus();
}

QCoro::Task<AiStatus> AiService::getStatus() const {
  aiLog(QStringLiteral("[ai] getStatus"));
  AiStatus status = co_await readStatus(QStringLiteral("getStatus"), client_->get(QStringLiteral("/api/v1/ai/status"), authHeaders()));
  co_return status;
}

QCoro::Task<AiStatus> AiService::createDroplet() const {
  aiLog(QStringLiteral("[ai] createDroplet"));
  AiStatus status = co_await readStatus(QStringLiteral("createDroplet"),
                                        client_->post(QStringLiteral("/api/v1/ai/droplets"), authHeaders(), QByteArray()));
  co_return status;
}

QCoro::Task<void> AiService::dropletAction(QString path, QString logName, QString fallbackCode) const {
  aiLog(QStringLiteral("[ai] ") + logName);
  const ApiResponse response = co_await client_->post(path, authHeaders(), QByteArray());
  if (response.statusCode == 200) co_return;
  if (response.statusCode == 401) throw AiCodedException(QStringLiteral("unauthorized"));
  const auto object = parseStrictJsonObject(response.bodyBytes);
  if (!object) {
    // JSON null is the one other answer read as "no error code".
    if (response.bodyBytes.trimmed() != "null") throw JsonBodyException("the answer is not a JSON object");
    throw AiCodedException(fallbackCode);
  }
  throw AiCodedException(strictTextMember(*object, "error").value_or(fallbackCode));
}

QCoro::Task<void> AiService::restartDroplet() const {
  co_await dropletAction(QStringLiteral("/api/v1/ai/droplets/restart"), QStringLiteral("restartDroplet"),
                         QStringLiteral("restart_failed"));
}

QCoro::Task<void> AiService::deleteDroplet() const {
  co_await dropletAction(QStringLiteral("/api/v1/ai/droplets/delete"), QStringLiteral("deleteDroplet"),
                         QStringLiteral("delete_failed"));
}

QCoro::Task<std::optional<AiWeeklyUsage>> AiService::getWeeklyUsage() const {
  try {
    const UtcWeek week = currentUtcWeek(Clock::current().now());
    const QString start = isoDate(week.start);
    const QString end = isoDate(week.end);
    aiLog(QStringLiteral("[ai] getWeeklyUsage start=%1 end=%2").arg(start, end));
    const ApiResponse response =
        co_await client_->get(QStringLiteral("/api/v1/ai/usage/weekly?start=%1&end=%2").arg(start, end), authHeaders());
    if (!response.isSuccess()) co_return std::nullopt;
    co_return AiWeeklyUsage::fromJson(response.bodyBytes);
  } catch (const std::exception& error) {
    aiLog(QStringLiteral("[ai] getWeeklyUsage error: ") + describe(error));
  }
  co_return std::nullopt;
}

}  // namespace quenvex::app
