#pragma once
// Finishes a sign-in for an account with two-factor authentication: the user
// types the six-digit code of their authenticator app and the sign-in is
// repeated with it; on success the home page becomes the only route. Its
// texts are fixed English ones.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "screens/auth/auth_card_frame.h"
#include "ui/text_field.h"

namespace quenvex::screens {

class TwoFactorLoginPage : public AuthBackground {
  Q_OBJECT
 public:
  TwoFactorLoginPage(QString email, QString password, QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  std::optional<QString> errorText() const { return errorText_; }

 private:
  void restyle();
  void render();
  QCoro::Task<void> submit();

  const QString email_;
  const QString password_;
  bool loading_ = false;
  std::optional<QString> errorText_;

  ui::Button* back_;
  ui::Text* title_;
  ui::Text* description_;
  ui::TextField* code_;
  QWidget* errorEntry_;
  ui::Text* error_;
  ui::Button* submit_;
};

}  // namespace quenvex::screens
