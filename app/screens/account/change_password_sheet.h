#pragma once
// Replaces the account's password. Once the server takes the new one, the
// sheet closes and the session ends app-wide: the user signs in again.
#include <memory>
#include <optional>

#include <QCoroTask>

#include "screens/account/account_sheet_panel.h"
#include "services/security_service.h"

namespace quenvex::ui {
class Button;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

class SheetHeader;
class SheetPasswordField;

class ChangePasswordSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  explicit ChangePasswordSheet(std::shared_ptr<app::SecurityService> service, QWidget* parent = nullptr);

  bool busy() const { return busy_; }

 protected:
  void retranslate() override;

 private:
  // Runs the three checks, showing each field's message; true when all pass.
  bool validate();
  void render();
  QCoro::Task<void> submit();

  std::shared_ptr<app::SecurityService> service_;
  bool busy_ = false;
  std::optional<QString> error_;

  SheetHeader* header_;
  SheetPasswordField* current_;
  SheetPasswordField* new_;
  SheetPasswordField* confirm_;
  ui::Text* errorLine_;
  ui::Button* submit_;
};

}  // namespace quenvex::screens
