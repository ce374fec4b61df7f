/*
 * Takes the emailed code for a registration or a password reset. Filling every box submits. A
 * registration code starts a session and clears the stack down to home, and a reset code replaces
 * this page with the new-password page. Resending waits on secondsLeft_, counted down by a
 * one-second timer. render shows loading_, errorText_ and the countdown. mounted_, created on the
 * first Show, lets deferred callbacks and the timer check the page is still in place.
 */
#include "screens/auth/email_verify_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/auth/code_input.h"
#include "screens/auth/reset_password_page.h"
#include "screens/auth/session_start.h"
#include "screens/home/vpn_home_page.h"
#include "ui/animation.h"
#include "ui/detach.h"
#include "ui/navigator.h"
#include "ui/snack_bars.h"
#include "ui/spinner.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

const QString kEmailVerifyLogger = QStringLiteral("EmailVerifyPage");

}  // namespace

EmailVerifyPage::EmailVerifyPage(QString email, app::VerifyPurpose purpose, bool sendCodeOnOpen, QWidget* parent)
    : AuthCardFrame(parent),
      email_(std::move(email)),
      purpose_(purpose),
      title_(new ui::Text),
      subtitle_(new ui::Text),
      codeInput_(new CodeInput(auth_look::accent())),
      errorBox_(new AuthErrorBox),
      spinner_(new ui::Spinner(24, 2.5, auth_look::accent())),
      resend_(new ui::Text),
      back_(new ui::Text) {
  setObjectName(QStringLiteral("email_verify_page"));
  resend_->setObjectName(QStringLiteral("email_verify_resend"));
  back_->setObjectName(QStringLiteral("email_verify_back"));
  errorBox_->setObjectName(QStringLiteral("email_verify_error"));
  resend_->setAlignment(Qt::AlignHCenter);
  back_->setAlignment(Qt::AlignHCenter);

  QVBoxLayout* column = cardColumn();
  column->addWidget(title_);
  column->addWidget(auth_look::spaced(8, subtitle_));
  column->addWidget(auth_look::spaced(36, codeInput_));
  errorEntry_ = auth_look::spaced(20, errorBox_);
  column->addWidget(errorEntry_);
  auto* progress = new QWidget;
  auto* progressRow = new QHBoxLayout(progress);
  progressRow->setContentsMargins(0, 0, 0, 0);
  progressRow->addWidget(spinner_, 0, Qt::AlignCenter);
  auto* status = new QWidget;
  auto* statusColumn = new QVBoxLayout(status);
  statusColumn->setContentsMargins(0, 0, 0, 0);
  statusColumn->setSpacing(0);
  statusColumn->addWidget(progress);
  statusColumn->addWidget(resend_);
  column->addWidget(auth_look::spaced(32, status));
  column->addWidget(auth_look::spaced(24, back_));
  // The spinner's row is kept so render can swap it with the resend text while loading.
  progress_ = progress;

  connect(codeInput_, &CodeInput::codeChanged, this, &EmailVerifyPage::onCodeChanged);
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &EmailVerifyPage::retranslate);

  if (sendCodeOnOpen) {
    // The code is asked for as the page opens; the countdown starts only once
    // that request succeeds, so "Resend code" is offered meanwhile.
    secondsLeft_ = 0;
    ui::afterFirstFrame(this, [this] {
      // The opening request is silent: on success no snack bar shows, only the countdown.
      if (stillMounted()) ui::detach(resend(true), kEmailVerifyLogger);
    });
  } else {
    // The caller already had a code sent, so the countdown starts at once and the input takes the
    // focus after the first frame.
    startResendCountdown();
    ui::afterFirstFrame(this, [this] {
      if (stillMounted()) codeInput_->focusInput();
    });
  }
  retranslate();
}

void EmailVerifyPage::retranslate() {
  const auto texts = l10n(this);
  const bool registration = purpose_ == app::VerifyPurpose::registration;
  title_->setStyle({.color = auth_look::accent(), .size = 28, .weight = 800, .letterSpacing = -0.5});
  title_->setText(registration ? texts->verifyEmailTitle() : texts->verifyResetTitle());
  subtitle_->setStyle({.color = auth_look::accent(0.65), .size = 14});
  subtitle_->setText(registration ? texts->verifyEmailSubtitle(email_) : texts->verifyResetSubtitle(email_));
  back_->setRuns({{texts->verifyBack(), {.color = auth_look::accent(0.55), .size = 13}, [this] {
                     ui::Navigator* navigator = ui::Navigator::of(this);
                     // Pops only while this page's route is the current one, so a tap cannot pop a
                     // route shown above it.
                     if (navigator && navigator->isCurrent(navigator->routeOf(this))) navigator->pop();
                   }}});
  errorBox_->restyle();
  render();
}

void EmailVerifyPage::render() {
  const auto texts = l10n(this);
  // The input is disabled while a code is being checked.
  codeInput_->setEnabled(!loading_);
  errorEntry_->setVisible(errorText_.has_value());
  errorBox_->setMessage(errorText_);
  progress_->setVisible(loading_);
  resend_->setVisible(!loading_);
  // While counting down, the text has no action. At zero it becomes the resend link in the second
  // accent colour.
  if (secondsLeft_ > 0) {
    resend_->setRuns({{texts->verifyResendIn(secondsLeft_),
                       {.color = auth_look::accent(0.45), .size = 14, .weight = 600},
                       {}}});
  } else {
    const QColor second = ui::argb(auth_look::kAccentSecond);
    resend_->setRuns({{texts->verifyResendCode(),
                       {.color = second, .size = 14, .weight = 600, .underline = second},
                       [this] { ui::detach(resend(false), kEmailVerifyLogger); }}});
  }
}

void EmailVerifyPage::startResendCountdown() {
  // Any running timer is stopped first, so only one timer ticks at a time.
  stopCountdown();
  secondsLeft_ = kCountdownSeconds;
  render();
  resendTimer_ = new ui::PeriodicTimer(std::chrono::seconds(1), [this] { tick(); }, this);
}

void EmailVerifyPage::stopCountdown() {
  if (!resendTimer_) return;
  resendTimer_->stop();
  // The timer is deleted later, since tick may be running inside it.
  resendTimer_->deleteLater();
  resendTimer_ = nullptr;
}

void EmailVerifyPage::tick() {
  if (!stillMounted()) {
    stopCountdown();
    return;
  }
  // With one second left, a tick shows 0 and the resend link; the next tick stops the timer.
  if (secondsLeft_ > 0) {
    --secondsLeft_;
  } else {
    stopCountdown();
  }
  render();
}

// Before the first Show, mounted_ is empty and the page counts as mounted.
bool EmailVerifyPage::stillMounted() const { return !mounted_ || mounted_->isMounted(); }

void EmailVerifyPage::onCodeChanged(const QString& code) {
  render();
  // The code is submitted as soon as the last digit arrives; no button is needed.
  if (code.size() == CodeInput::kLength) ui::detach(submit(), kEmailVerifyLogger);
}

void EmailVerifyPage::clearDigits() { codeInput_->clear(); }

QCoro::Task<void> EmailVerifyPage::resend(bool silent) {
  // Does nothing while the countdown runs; a failed resend leaves it at zero.
  if (secondsLeft_ > 0) co_return;
  errorText_.reset();
  render();
  const QString email = email_;
  bool failed = false;
  std::optional<QString> refusal;
  ui::Mounted alive(this);
  try {
    app::AuthService auth;
    co_await auth.resendCode(email, purpose_);
  } catch (const app::AuthException& error) {
    failed = true;
    refusal = error.message();
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    // The countdown stays at zero, so "Resend code" stays offered.
    errorText_ = refusal ? messageFor(*refusal) : l10n(this)->verifyResendError();
    render();
    co_return;
  }
  // Only a successful request restarts the countdown.
  startResendCountdown();
  if (silent) co_return;
  if (ui::SnackBars* snackBars = ui::SnackBars::of(this)) {
    snackBars->show({.text = l10n(this)->verifyCodeResent(email),
                     .duration = std::chrono::seconds(4),
                     .background = auth_look::accent(0.9),
                     .floating = true,
                     .radius = 12});
  }
}

QCoro::Task<void> EmailVerifyPage::submit() {
  // loading_ keeps a second code from being checked while one is in flight.
  if (loading_) co_return;
  loading_ = true;
  errorText_.reset();
  render();
  const QString email = email_;
  const QString code = codeInput_->code();
  bool failed = false;
  std::optional<QString> refusal;  // the service's message
  ui::Mounted alive(this);
  try {
    app::AuthService auth;
    if (purpose_ == app::VerifyPurpose::registration) {
      const QString token = co_await auth.verifyEmail(email, code);
      co_await beginSession(token, kEmailVerifyLogger);
      if (!alive) co_return;
      if (ui::Navigator* navigator = ui::Navigator::of(this)) {
        // Every earlier route is removed, so back cannot return to the sign-in pages after
        // registration.
        ui::detach(navigator->pushAndRemoveAll(new VpnHomePage), kEmailVerifyLogger);
      }
    } else {
      co_await auth.verifyResetCode(email, code);
      if (!alive) co_return;
      if (ui::Navigator* navigator = ui::Navigator::of(this)) {
        // The verified code is passed on to the new-password page, which replaces this one.
        ui::detach(navigator->replaceTop(new ResetPasswordPage(email, code)), kEmailVerifyLogger);
      }
    }
  } catch (const app::AuthException& error) {
    failed = true;
    refusal = error.message();
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    // Service messages go through messageFor; failures without one get the generic text.
    errorText_ = refusal ? messageFor(*refusal) : l10n(this)->authGenericError();
    // Emptied, enabled, and only then focused: a disabled input cannot take
    // the focus, and the user types the next code right away.
    clearDigits();
    loading_ = false;
    render();
    codeInput_->focusInput();
    co_return;
  }
  loading_ = false;
  render();
}

QString EmailVerifyPage::messageFor(const QString& code) const {
  const auto texts = l10n(this);
  // Matched as the exact phrase the service sends, not as a code word.
  if (code == QLatin1String("invalid or expired code")) return texts->verifyInvalidCode();
  if (code == QLatin1String("already_verified")) return texts->verifyAlreadyVerified();
  if (code == QLatin1String("device_not_initialized")) return texts->authDeviceNotReady();
  if (code == QLatin1String("invalid_device") || code == QLatin1String("missing_device")) {
    return texts->authDeviceFailed();
  }
  // Unknown messages are shown exactly as received.
  return code;
}

void EmailVerifyPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  AuthCardFrame::changeEvent(event);
}

bool EmailVerifyPage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) retranslate();
  // The mount guard is created on the first Show; stillMounted relies on it from then on.
  if (event->type() == QEvent::Show && !mounted_) mounted_.emplace(this);
  return AuthCardFrame::event(event);
}

}  // namespace quenvex::screens
