#include "services/ai/skills_service.h"

#include "services/answer_members.h"
#include "services/json_reading.h"
#include "services/session_token.h"

// The skills catalogue and installed list as the backend sends them, read
// without any network part.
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

}  // namespace quenvex::app
