#pragma once
// The last step of a password reset: the new password twice, sent with the
// e-mail and the code the previous page verified; on success the sign-in page
// becomes the only route under a "Password updated" snack bar. Its texts are
// fixed English ones.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "screens/auth/auth_card_frame.h"

namespace quenvex::screens {

class AuthField;

class ResetPasswordPage : public AuthCardFrame {
  Q_OBJECT
 public:
  ResetPasswordPage(QString email, QString code, QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  std::optional<QString> errorText() const { return errorText_; }

 private:
  void restyle();
  void render();
  bool validate();
  QCoro::Task<void> submit();
  static QString messageFor(const QString& code);

  const QString email_;
  const QString code_;
  bool loading_ = false;
  std::optional<QString> errorText_;

  ui::Text* title_;
  ui::Text* subtitle_;
  AuthField* newPassword_;
  AuthField* confirm_;
  QWidget* errorEntry_;
  AuthErrorBox* errorBox_;
  ui::Button* update_;
};

}  // namespace quenvex::screens
