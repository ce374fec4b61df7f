/*
 * Sends the user's AI server requests over the shared HTTP client and turns the answers into
 * results, with the bearer header built anew for each call. The status reads (getStatus,
 * createDroplet) go through readStatus, which logs any std::exception and yields the error status
 * instead. Restart and delete go through dropletAction, which returns only on status 200 and
 * otherwise throws. The weekly usage asks for the current UTC week, from the shared clock, and
 * gives nullopt on any failure.
 */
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

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

ApiHeaders AiService::authHeaders() {
  const std::optional<QString>& token = AppState::instance().authToken;
  // A missing or empty token gives no headers at all, not a bare "Bearer " value.
  if (!token || token->isEmpty()) return {};
  return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}};
}

QCoro::Task<AiStatus> AiService::readStatus(QString logName, QCoro::Task<ApiResponse> request) const {
  try {
    // The request is awaited inside the try, so a transport failure is logged and ends in the
    // error status below.
    const ApiResponse response = co_await std::move(request);
    // Only getStatus reads a 401 as the error status without its body. For createDroplet a 401
    // body goes to fromJson, and ends in the error status only if fromJson throws.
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
  // Only exactly 200 counts: a 204, for example, goes on to the body parse below.
  if (response.statusCode == 200) co_return;
  if (response.statusCode == 401) throw AiCodedException(QStringLiteral("unauthorized"));
  const auto object = parseStrictJsonObject(response.bodyBytes);
  if (!object) {
    // JSON null is the one other answer read as "no error code".
    if (response.bodyBytes.trimmed() != "null") throw JsonBodyException("the answer is not a JSON object");
    throw AiCodedException(fallbackCode);
  }
  // An object without a text "error" member throws the fallback, e.g. "restart_failed" for a
  // restart.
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
    // The request's start and end are the week's Monday and the following Monday, as ISO dates.
    const UtcWeek week = currentUtcWeek(Clock::current().now());
    const QString start = isoDate(week.start);
    const QString end = isoDate(week.end);
    aiLog(QStringLiteral("[ai] getWeeklyUsage start=%1 end=%2").arg(start, end));
    const ApiResponse response =
        co_await client_->get(QStringLiteral("/api/v1/ai/usage/weekly?start=%1&end=%2").arg(start, end), authHeaders());
    // A non-2xx answer is not logged; only thrown errors are.
    if (!response.isSuccess()) co_return std::nullopt;
    co_return AiWeeklyUsage::fromJson(response.bodyBytes);
  } catch (const std::exception& error) {
    aiLog(QStringLiteral("[ai] getWeeklyUsage error: ") + describe(error));
  }
  co_return std::nullopt;
}

}  // namespace quenvex::app
