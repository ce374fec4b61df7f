#include "services/ai/skills_service.h"

#include "services/answer_members.h"
#include "services/dev_log.h"
#include "services/json_reading.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

QJsonObject installBody(const QString& skillId, const QString& installTarget) {
  return QJsonObject{{QStringLiteral("skill_id"), skillId}, {QStringLiteral("install_target"), installTarget}};
}

QString installLogLine(const QString& skillId, const QString& url) {
  return QStringLiteral("[skills] install %1 %2 %3").arg(skillId, QString(QChar(0x2192)), url);
}

}  // namespace

QCoro::Task<SkillsCatalog> SkillsService::fetchCatalog() const {
  const ApiResponse response = co_await client_->get(QStringLiteral("/api/v1/ai/skills/catalog"), AiService::authHeaders());
  if (!response.isSuccess()) throw SkillsException(QStringLiteral("catalog_failed_%1").arg(response.statusCode));
  co_return SkillsCatalog::fromJson(response.bodyBytes);
}

QCoro::Task<QList<InstalledSkill>> SkillsService::fetchInstalled() const {
  const ApiResponse response = co_await client_->get(QStringLiteral("/api/v1/ai/skills/installed"), AiService::authHeaders());
  if (!response.isSuccess()) throw SkillsException(QStringLiteral("installed_failed_%1").arg(response.statusCode));
  co_return InstalledSkill::listFromJson(response.bodyBytes);
}

QCoro::Task<AiBackendStatus> SkillsService::aiBackendStatus() const {
  const AiStatus status = co_await ai_.getStatus();
  co_return status.status;
}

QCoro::Task<void> SkillsService::installSkill(QString skillId, QString installTarget) const {
  const AiStatus status = co_await ai_.getStatus();
  if (!status.isReachable()) throw SkillsException(QStringLiteral("droplet_not_ready"));
  const QString url = gatewayUrl(*status.publicIpv4, QStringLiteral("/skills/install"));
  devLog(QString::fromLatin1(kLogger), installLogLine(skillId, url));
  const int code = co_await post_(url, *status.gatewayAdminToken, installBody(skillId, installTarget));
  if (code < 200 || code > 299) throw SkillsException(QStringLiteral("install_failed_%1").arg(code));
}

}  // namespace quenvex::app
