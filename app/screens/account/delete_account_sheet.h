#pragma once
// Permanently deletes the signed-in account: a warning, the password, a
// confirmation dialog, the server's deletion, and then what the application
// still holds for the account goes and sign-in is the only page left.
#include <optional>

#include <QCoroTask>

#include "screens/account/account_sheet_panel.h"

namespace quenvex::ui {
class Button;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

class SheetHeader;
class SheetPasswordField;

class DeleteAccountSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  explicit DeleteAccountSheet(QWidget* parent = nullptr);

  bool busy() const { return busy_; }

 protected:
  void retranslate() override;

 private:
  void render();
  QCoro::Task<void> submit();

  bool busy_ = false;
  std::optional<QString> error_;

  SheetHeader* header_;
  ui::Text* warning_;
  SheetPasswordField* password_;
  ui::Text* errorLine_;
  ui::Button* submit_;
};

// The alert that asks before the deletion: closes with true on Delete.
class DeleteAccountConfirmDialog : public QWidget {
  Q_OBJECT
 public:
  explicit DeleteAccountConfirmDialog(QWidget* parent = nullptr);

  static constexpr int kWidth = 320;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void retranslate();

  ui::Text* title_;
  ui::Text* body_;
  ui::Button* cancel_;
  ui::Button* confirm_;
};

}  // namespace quenvex::screens
