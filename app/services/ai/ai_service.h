#pragma once
// The user's private AI server on the service's cloud (the backend's
// "droplet"): its status record, creating, restarting and deleting it, and
// the AI usage of the current UTC week. Stateless; every call reads the
// session token anew.
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>

#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

enum class AiBackendStatus { ready, provisioning, missing, error };
// "AiBackendStatus.ready", ...
QString toString(AiBackendStatus status);

struct AiIrcInfo {
  std::optional<QString> host;
  std::optional<qint64> port;
  std::optional<QString> channel;
  std::optional<QString> nickname;
};

struct AiStatus {
  AiBackendStatus status = AiBackendStatus::error;
  std::optional<AiIrcInfo> irc;
  std::optional<QDateTime> createdAt;  // UTC
  std::optional<QString> publicIpv4;
  std::optional<QString> gatewayAdminToken;

  // The error status: `error` and nothing else.
  static AiStatus errorStatus() { return {}; }
  // The status answer's JSON object; JsonTypeError or JsonBodyException
  // when it cannot be read.
  static AiStatus fromJson(const QByteArray& body);
  // Ready, with an address and a gateway token to reach the server by.
  bool isReachable() const;
};

struct AiWeeklyUsage {
  double weeklyLimit = 0.0;
  double totalCost = 0.0;
  qint64 requestCount = 0;

  double usedFraction() const;
  // The weekly answer's JSON object; a failure raises.
  static AiWeeklyUsage fromJson(const QByteArray& body);
};

// The UTC week of `now`: its Monday and the following Monday (exclusive).
struct UtcWeek {
  QDate start;
  QDate end;
};
UtcWeek currentUtcWeek(const QDateTime& now);
// "2025-03-03".
QString isoDate(const QDate& date);

// A failure with only a code; its text form is "Exception: <code>".
class AiCodedException : public ServiceException {
 public:
  explicit AiCodedException(QString code) : ServiceException("Exception", std::move(code)) {}
  const QString& code() const { return message(); }
};

class AiService {
 public:
  static constexpr const char* kLogger = "AiService";

  explicit AiService(const HTTPClient& client = HTTPClient::shared()) : client_(&client) {}

  // Never fails: the error status instead.
  QCoro::Task<AiStatus> getStatus() const;
  QCoro::Task<AiStatus> createDroplet() const;
  // AiCodedException ("unauthorized", the answer's "error", or
  // "restart_failed" / "delete_failed"); transport failures pass through.
  QCoro::Task<void> restartDroplet() const;
  QCoro::Task<void> deleteDroplet() const;
  // Nullopt on any failure or a non-2xx answer.
  QCoro::Task<std::optional<AiWeeklyUsage>> getWeeklyUsage() const;

  // "Authorization: Bearer <token>" while signed in, else nothing.
  static ApiHeaders authHeaders();

 private:
  QCoro::Task<AiStatus> readStatus(QString logName, QCoro::Task<ApiResponse> request) const;
  QCoro::Task<void> dropletAction(QString path, QString logName, QString fallbackCode) const;

  const HTTPClient* client_;
};

}  // namespace quenvex::app
