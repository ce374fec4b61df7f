#pragma once
// The account hub the home header's profile button opens: who is signed in,
// the menu of the account and settings sheets, sign-out and deletion.
#include <QCoroTask>

#include "screens/account/account_sheet_panel.h"

namespace quenvex::ui {
class Button;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

class MenuCard;
class MenuRow;

class ProfileSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  explicit ProfileSheet(QWidget* parent = nullptr);

  bool testAccount() const { return testAccount_; }

 protected:
  void retranslate() override;
  void showEvent(QShowEvent* event) override;

 private:
  MenuRow* addMenuRow(char32_t icon, const QString& key);
  // Opens `sheet` over this one, unless another sheet already lies above.
  void openSheet(QWidget* sheet);
  void openHelp();
  QCoro::Task<void> loadAccount();
  QCoro::Task<void> signOut();

  bool testAccount_ = false;

  ui::Text* name_;
  ui::Text* email_;
  MenuCard* menu_;
  MenuRow* devicesRow_;
  MenuRow* securityRow_;
  MenuRow* notificationsRow_;
  MenuRow* languageRow_;
  MenuRow* helpRow_;
  MenuRow* tweaksRow_;
  MenuRow* aboutRow_;
  ui::Button* signOut_;
  ui::Button* delete_;
};

}  // namespace quenvex::screens
