#pragma once
// The one page for signing in and for creating an account; a link switches
// between the two modes. Sign-in leads home (or to the two-factor page, or to
// the e-mail code page for an unverified address); registration, and a
// forgotten password, lead to the e-mail code page. In registration mode the
// page also takes an optional referral code and shows the legal notice.
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include "screens/auth/auth_card_frame.h"

namespace quenvex::ui {
class Icon;
}

namespace quenvex::screens {

class AuthField;

class AuthPage : public AuthCardFrame {
  Q_OBJECT
 public:
  enum class Mode { login, registration };

  explicit AuthPage(QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  bool isLoading() const { return loading_; }
  std::optional<QString> errorText() const { return errorText_; }
  std::optional<QString> referralCode() const { return referralCode_; }

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void buildReferralRow();
  void retranslate();
  void render();
  bool validate();
  void toggleMode();
  void forgotPassword();
  void onPasswordReturn();
  void openLegalPage(const QString& path, bool terms);
  void navigateHome();
  QCoro::Task<void> submit();
  QCoro::Task<void> showReferralCodeEntry();
  QString messageFor(const QString& code) const;

  Mode mode_ = Mode::login;
  bool loading_ = false;
  std::optional<QString> errorText_;
  std::optional<QString> referralCode_;

  ui::Text* greeting_;
  ui::Text* subtitle_;
  AuthField* email_;
  AuthField* password_;
  AuthField* confirm_;
  QWidget* confirmEntry_;
  ui::Text* forgot_;
  QWidget* forgotEntry_;
  AuthErrorBox* errorBox_;
  QWidget* errorEntry_;
  QWidget* referralEntry_;
  ui::Text* referralLink_;
  QWidget* appliedRow_;
  ui::Text* appliedLabel_;
  ui::Text* appliedCode_;
  ui::Icon* appliedCheck_;
  ui::Button* clearCode_;
  ui::Button* go_;
  ui::Text* legal_;
  QWidget* legalEntry_;
  ui::Text* modeSwitch_;
};

}  // namespace quenvex::screens
