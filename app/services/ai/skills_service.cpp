#include "services/ai/skills_service.h"

#include "services/answer_members.h"
#include "services/dev_log.h"
#include "services/json_reading.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

// An array or null/absent (empty) of JSON objects, else JsonTypeError.
QList<const nlohmann::json*> objectList(const nlohmann::json& object, const char* key) {
  QList<const nlohmann::json*> items;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return items;
  if (!it->is_array()) throw JsonTypeError(std::string("\"") + key + "\" is not an array");
  for (const nlohmann::json& item : *it) {
    if (!item.is_object()) throw JsonTypeError(std::string("an entry of \"") + key + "\" is not an object");
    items.append(&item);
  }
  return items;
}

Skill skillFromJson(const nlohmann::json& entry) {
  Skill skill;
  skill.skillId = strictTextMember(entry, "skill_id").value_or(QString());
  skill.name = strictTextMember(entry, "name").value_or(QString());
  skill.description = strictTextMember(entry, "description").value_or(QString());
  skill.installTarget = strictTextMember(entry, "install_target").value_or(skill.skillId);
  strictTextMember(entry, "category");
  strictBoolMember(entry, "featured");
  return skill;
}

QList<Skill> skillList(const nlohmann::json& object, const char* key) {
  QList<Skill> skills;
  for (const nlohmann::json* entry : objectList(object, key)) {
    Skill skill = skillFromJson(*entry);
    if (!skill.skillId.isEmpty()) skills.append(std::move(skill));
  }
  return skills;
}

InstalledSkillStatus installedStatusOf(const std::optional<QString>& text) {
  if (text == u"installed") return InstalledSkillStatus::installed;
  if (text == u"error") return InstalledSkillStatus::error;
  return InstalledSkillStatus::installing;
}

QJsonObject installBody(const QString& skillId, const QString& installTarget) {
  return QJsonObject{{QStringLiteral("skill_id"), skillId}, {QStringLiteral("install_target"), installTarget}};
}

QString installLogLine(const QString& skillId, const QString& url) {
  return QStringLiteral("[skills] install %1 %2 %3").arg(skillId, QString(QChar(0x2192)), url);
}

}  // namespace

QString toString(InstalledSkillStatus status) {
  switch (status) {
    case InstalledSkillStatus::installed: return QStringLiteral("InstalledSkillStatus.installed");
    case InstalledSkillStatus::error: return QStringLiteral("InstalledSkillStatus.error");
    case InstalledSkillStatus::installing: break;
  }
  return QStringLiteral("InstalledSkillStatus.installing");
}

SkillsCatalog SkillsCatalog::fromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  return {skillList(object, "featured"), skillList(object, "all")};
}

QList<InstalledSkill> InstalledSkill::listFromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  QList<InstalledSkill> skills;
  for (const nlohmann::json* entry : objectList(object, "skills")) {
    InstalledSkill skill{strictTextMember(*entry, "skill_id").value_or(QString()),
                         installedStatusOf(strictTextMember(*entry, "status")), strictTextMember(*entry, "last_error")};
    if (!skill.skillId.isEmpty()) skills.append(std::move(skill));
  }
  return skills;
}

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
