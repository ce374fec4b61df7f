#pragma once
// The Settings tab's body: the AI model row, and the sheet in which the model
// level is picked (saved at once, shown at once, put back when the save fails).
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "screens/account/account_sheet_panel.h"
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

// A draggable sheet: opens at 0.62 of the window's height, drags between 0.4
// and 0.92, and closes when let go below 0.4.
class AiModelSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  explicit AiModelSheet(std::shared_ptr<app::AiModelService> service, QWidget* parent = nullptr);
  const std::optional<app::AiModelLevel>& level() const { return level_; }
  bool isSaving() const { return saving_; }
  void select(app::AiModelLevel level);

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
