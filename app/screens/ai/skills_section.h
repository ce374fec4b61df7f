#pragma once
// The Skills tab's body: with the AI server ready, the catalogue in three
// sections (installed, featured, all) with a search field and one-tap
// install, followed until the backend reports it installed or failed; with
// the server not ready, a prompt that leads to the AI tab.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include "services/ai/skills_service.h"

class QVBoxLayout;

namespace quenvex::ui {
class PeriodicTimer;
class TextField;
}

namespace quenvex::screens {

enum class SkillInstallState { notInstalled, installing, installed, error };
QString toString(SkillInstallState state);  // "SkillInstallState.installed"

class SkillCard : public QWidget {
  Q_OBJECT
 public:
  SkillCard(const app::Skill& skill, SkillInstallState state, std::function<void()> onInstall,
            std::optional<QString> errorText, QWidget* parent = nullptr);
  SkillInstallState state() const { return state_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SkillInstallState state_;
};

class SkillsSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kPollPeriod{5};
  static constexpr std::chrono::minutes kPollDeadline{6};

  explicit SkillsSection(std::function<void()> onOpenAiBackend, QWidget* parent = nullptr);
  // With the service it calls (tests give one whose gateway is their own).
  SkillsSection(std::function<void()> onOpenAiBackend, app::SkillsService service, QWidget* parent = nullptr);
  ~SkillsSection() override;

  SkillInstallState stateFor(const QString& skillId) const;
  bool isPolling() const { return pollTimer_ != nullptr; }
  const std::set<QString>& pending() const { return pending_; }
  void reload();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<void> load();
  void applyInstalled(const QList<app::InstalledSkill>& list);
  QCoro::Task<void> install(app::Skill skill);
  void startPolling();
  QCoro::Task<void> pollTick();
  void stopPolling();
  bool matches(const app::Skill& skill) const;
  void render();

  std::function<void()> onOpenAiBackend_;
  app::SkillsService service_;
  QString query_;
  std::optional<app::SkillsCatalog> catalog_;
  std::map<QString, app::InstalledSkillStatus> statuses_;
  std::map<QString, QString> errors_;
  std::set<QString> pending_;
  bool loading_ = true;
  std::optional<QString> error_;
  app::AiBackendStatus backendStatus_ = app::AiBackendStatus::error;
  ui::PeriodicTimer* pollTimer_ = nullptr;
  QDateTime pollDeadline_;
  bool started_ = false;

  ui::TextField* search_;
  QWidget* body_;
  QWidget* searchRow_;
  QVBoxLayout* bodyLayout_;
};

}  // namespace quenvex::screens
