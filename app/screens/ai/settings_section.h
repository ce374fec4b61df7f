#pragma once
// The Settings tab's body: the AI model row, and the sheet in which the model
// level is picked (saved at once, shown at once, put back when the save fails).
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "services/ai/ai_model_service.h"

namespace quenvex::ui {
class Text;
}

namespace quenvex::screens {

class SettingsSection : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsSection(QWidget* parent = nullptr);
  const std::optional<app::AiModelLevel>& level() const { return level_; }
  // The row's tap: opens the sheet, only while on top.
  void openModelSheet();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<void> loadLevel();
  QCoro::Task<void> runModelSheet();
  void render();

  std::shared_ptr<app::AiModelService> service_;
  std::optional<app::AiModelLevel> level_;
  bool started_ = false;
  ui::Text* title_;
  ui::Text* rowTitle_;
  ui::Text* rowValue_;
};

class AiModelSheet : public QWidget {
  Q_OBJECT
 public:
  explicit AiModelSheet(std::shared_ptr<app::AiModelService> service, QWidget* parent = nullptr);
  const std::optional<app::AiModelLevel>& level() const { return level_; }
  bool isSaving() const { return saving_; }
  void select(app::AiModelLevel level);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> save(app::AiModelLevel level, std::optional<app::AiModelLevel> previous);
  void render();

  std::shared_ptr<app::AiModelService> service_;
  std::optional<app::AiModelLevel> level_;
  bool loading_ = true;
  bool saving_ = false;
  QWidget* spinnerArea_;
  QWidget* options_;
};

}  // namespace quenvex::screens
