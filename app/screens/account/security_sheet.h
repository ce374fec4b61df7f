#pragma once
// "Security & Privacy": whether authenticator two-factor is on, and the rows
// that open the two-factor and the change-password sheets. It owns the one
// security service both of them use.
#include <memory>
#include <optional>

#include <QCoroTask>

#include "screens/account/account_sheet_panel.h"
#include "services/security_service.h"

namespace quenvex::ui {
class Spinner;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

class MenuRow;
class SheetHeader;

class SecuritySheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  explicit SecuritySheet(QWidget* parent = nullptr);

  bool loading() const { return loading_; }
  std::optional<bool> twoFactorEnabled() const { return enabled_; }

 protected:
  void retranslate() override;

 private:
  // Shared with the sheets it opens; a request keeps it while it runs.
  std::shared_ptr<app::SecurityService> service();
  void render();
  QCoro::Task<void> loadStatus();
  QCoro::Task<void> openTwoFactor();
  QCoro::Task<void> openChangePassword();

  std::shared_ptr<app::SecurityService> service_;
  bool loading_ = true;
  std::optional<bool> enabled_;
  std::optional<QString> error_;

  SheetHeader* header_;
  QWidget* banner_;
  ui::Text* bannerText_;
  MenuRow* twoFactorRow_;
  MenuRow* passwordRow_;
  ui::Spinner* rowSpinner_;
  QWidget* onChip_;
  ui::Text* onChipText_;
};

}  // namespace quenvex::screens
