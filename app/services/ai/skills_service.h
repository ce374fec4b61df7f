#pragma once
// Skills: add-ons that run on the user's AI server. The catalogue and the
// installed list come from the backend; an installation starts on the AI
// server's gateway, only while the server is ready and reachable.
#include <QCoroTask>
#include <QList>
#include <QString>

#include "services/ai/ai_service.h"
#include "services/ai/gateway_client.h"
#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

struct Skill {
  QString skillId;
  QString name;
  QString description;
  QString installTarget;
};

struct SkillsCatalog {
  QList<Skill> featured;
  QList<Skill> all;
  // The catalogue answer; JsonTypeError / JsonBodyException when unreadable.
  static SkillsCatalog fromJson(const QByteArray& body);
};

enum class InstalledSkillStatus { installing, installed, error };
QString toString(InstalledSkillStatus status);  // "InstalledSkillStatus.installing"

struct InstalledSkill {
  QString skillId;
  InstalledSkillStatus status = InstalledSkillStatus::installing;
  std::optional<QString> lastError;
  // The installed answer's list; a failure raises.
  static QList<InstalledSkill> listFromJson(const QByteArray& body);
};

class SkillsException : public ServiceException {
 public:
  explicit SkillsException(QString message) : ServiceException("SkillsException", std::move(message)) {}
};

class SkillsService {
 public:
  static constexpr const char* kLogger = "SkillsService";

  explicit SkillsService(const HTTPClient& client = HTTPClient::shared(), AiService ai = AiService(),
                         DropletPost post = defaultDropletPost)
      : client_(&client), ai_(ai), post_(std::move(post)) {}

  QCoro::Task<SkillsCatalog> fetchCatalog() const;
  QCoro::Task<QList<InstalledSkill>> fetchInstalled() const;
  QCoro::Task<AiBackendStatus> aiBackendStatus() const;
  // SkillsException "droplet_not_ready" or "install_failed_<status>"; the
  // gateway client's failures pass through.
  QCoro::Task<void> installSkill(QString skillId, QString installTarget) const;

 private:
  const HTTPClient* client_;
  AiService ai_;
  DropletPost post_;
};

}  // namespace quenvex::app
