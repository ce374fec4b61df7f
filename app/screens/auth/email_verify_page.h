#pragma once
// The page that asks for the six-digit code the service e-mailed: to confirm
// a new account's address (then signed in and home) or before a password
// reset (then the reset page). Six digits submit by themselves; a new code
// can be asked for once the 60-second countdown has run out.
#include <optional>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include "screens/auth/auth_card_frame.h"
#include "services/auth_service.h"
#include "ui/mounted.h"

namespace quenvex::ui {
class PeriodicTimer;
class Spinner;
}  // namespace quenvex::ui

namespace quenvex::screens {

class CodeInput;

class EmailVerifyPage : public AuthCardFrame {
  Q_OBJECT
 public:
  static constexpr int kCountdownSeconds = 60;

  // `sendCodeOnOpen`: ask for a code as the page opens (the sign-in was
  // refused for an unverified address); else the code was just sent.
  EmailVerifyPage(QString email, app::VerifyPurpose purpose, bool sendCodeOnOpen, QWidget* parent = nullptr);

  int secondsLeft() const { return secondsLeft_; }
  bool isLoading() const { return loading_; }
  std::optional<QString> errorText() const { return errorText_; }

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void retranslate();
  void render();
  void startResendCountdown();
  void stopCountdown();
  void tick();
  void onCodeChanged(const QString& code);
  void clearDigits();
  bool stillMounted() const;
  QCoro::Task<void> resend(bool silent);
  QCoro::Task<void> submit();
  QString messageFor(const QString& code) const;

  const QString email_;
  const app::VerifyPurpose purpose_;
  bool loading_ = false;
  std::optional<QString> errorText_;
  int secondsLeft_ = kCountdownSeconds;
  QPointer<ui::PeriodicTimer> resendTimer_;
  // Taken once the page is shown inside its route, for the countdown's ticks.
  std::optional<ui::Mounted> mounted_;

  ui::Text* title_;
  ui::Text* subtitle_;
  CodeInput* codeInput_;
  QWidget* errorEntry_;
  AuthErrorBox* errorBox_;
  ui::Spinner* spinner_;
  QWidget* progress_ = nullptr;
  ui::Text* resend_;
  ui::Text* back_;
};

}  // namespace quenvex::screens
