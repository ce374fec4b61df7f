#pragma once
// The AI tab's body: the state of the user's private AI server and what fits
// it — reserve one, follow its provisioning (a figure over 3 minutes from the
// server's own start), open the chat or the tips once ready, the week's
// usage, restart or delete it.
#include <chrono>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include "services/ai/ai_model_service.h"
#include "services/ai/ai_service.h"

namespace quenvex::ui {
class Button;
class PeriodicTimer;
class Spinner;
class Text;
}

namespace quenvex::screens {

class AiGlassCard;
class AiManagementTile;

class AiCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kPollPeriod{10};
  static constexpr std::chrono::seconds kProgressPeriod{1};
  static constexpr qint64 kNominalProvisioningMs = 180'000;

  explicit AiCard(QWidget* parent = nullptr);
  ~AiCard() override;

  const std::optional<app::AiStatus>& status() const { return status_; }
  bool isLoading() const { return loading_; }
  bool isPolling() const { return pollTimer_ != nullptr; }
  bool isTrackingProgress() const { return progressTimer_ != nullptr; }
  // 0..99: how far provisioning has come by the clock.
  int provisioningProgressPercent() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<void> loadStatus();
  void startPolling();
  QCoro::Task<void> pollTick();
  void trackProvisioning(const app::AiStatus& status);
  QCoro::Task<void> loadWeeklyUsage();
  QCoro::Task<void> reserve();
  QCoro::Task<void> restart();
  QCoro::Task<void> remove();
  void showSnack(const QString& text);
  void render();
  void retranslate();

  app::AiService service_;
  std::optional<app::AiModelService> modelService_;
  std::optional<app::AiStatus> status_;
  std::optional<app::AiWeeklyUsage> usage_;
  bool loading_ = true;
  bool usageLoading_ = false;
  bool reserving_ = false;
  bool restarting_ = false;
  bool deleting_ = false;
  bool started_ = false;
  ui::PeriodicTimer* pollTimer_ = nullptr;
  ui::PeriodicTimer* progressTimer_ = nullptr;
  std::optional<QDateTime> provisioningStartedAt_;

  AiGlassCard* loadingCard_;
  AiGlassCard* statusCard_;
  QWidget* statusLeading_;
  ui::Spinner* statusSpinner_;
  QWidget* statusIcon_;
  ui::Text* statusTitle_;
  ui::Text* statusFigure_;
  ui::Text* statusSubtitle_;
  ui::Button* reserveButton_;
  AiGlassCard* assistantCard_;
  AiGlassCard* tipsCard_;
  ui::Text* assistantTitle_;
  ui::Text* assistantSubtitle_;
  ui::Text* tipsTitle_;
  ui::Text* tipsSubtitle_;
  AiGlassCard* usageCard_;
  ui::Text* usageTitle_;
  ui::Text* usageSubtitle_;
  ui::Text* usageLimit_;
  ui::Spinner* usageSpinner_;
  QWidget* usageBar_;
  QWidget* managementRow_;
  AiManagementTile* restartTile_;
  AiManagementTile* deleteTile_;
};

// The alert before deleting the AI server: true on Delete.
class AiDeleteDialog : public QWidget {
  Q_OBJECT
 public:
  explicit AiDeleteDialog(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quenvex::screens
