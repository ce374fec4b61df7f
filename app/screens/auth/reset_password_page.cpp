/*
 * Builds the new-password page inside the auth card: a title, a subtitle naming the e-mail, two
 * password fields, an error box hidden until needed and the UPDATE button. Clicking UPDATE runs
 * submit detached. submit checks both fields locally, then sends the e-mail, code and password to
 * the auth service. On success it shows a snack bar and replaces the whole stack with the sign-in
 * page. A refusal goes through messageFor and is shown in the error box, while restyle and render
 * keep the look and the loading and error state in step.
 */
#include "screens/auth/reset_password_page.h"

#include <QEvent>
#include <QVBoxLayout>

#include "screens/auth/auth_field.h"
#include "screens/auth/auth_page.h"
#include "services/auth_service.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/snack_bars.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

// Passed to ui::detach with each task this page starts.
const QString kResetPasswordLogger = QStringLiteral("ResetPasswordPage");

}  // namespace

ResetPasswordPage::ResetPasswordPage(QString email, QString code, QWidget* parent)
    : AuthCardFrame(parent),
      email_(std::move(email)),
      code_(std::move(code)),
      title_(new ui::Text),
      subtitle_(new ui::Text),
      newPassword_(new AuthField(AuthField::Kind::password, QStringLiteral("reset_new_password_field"))),
      confirm_(new AuthField(AuthField::Kind::password, QStringLiteral("reset_confirm_password_field"))),
      errorBox_(new AuthErrorBox),
      update_(new ui::Button) {
  setObjectName(QStringLiteral("reset_password_page"));
  errorBox_->setObjectName(QStringLiteral("reset_password_error"));
  update_->setObjectName(QStringLiteral("reset_password_submit_button"));
  update_->setFocusPolicy(Qt::TabFocus);
  // Fixed English texts, whatever the language.
  title_->setText(QStringLiteral("Set a new password"));
  subtitle_->setText(QStringLiteral("Choose a strong password for ") + email_ + QLatin1Char('.'));
  newPassword_->setLabel(QStringLiteral("New password"));
  confirm_->setLabel(QStringLiteral("Confirm new password"));
  update_->setText(QStringLiteral("UPDATE"));

  // The widgets go into the column that AuthCardFrame supplies, and every widget except the title
  // is wrapped with its top spacing.
  QVBoxLayout* column = cardColumn();
  column->addWidget(title_);
  column->addWidget(auth_look::spaced(8, subtitle_));
  column->addWidget(auth_look::spaced(28, newPassword_));
  column->addWidget(auth_look::spaced(16, confirm_));
  // The spaced wrapper is kept rather than the box itself, so render can hide the box together
  // with its spacing.
  errorEntry_ = auth_look::spaced(16, errorBox_);
  column->addWidget(errorEntry_);
  column->addWidget(auth_look::spaced(36, update_));

  connect(update_, &QAbstractButton::clicked, this, [this] { ui::detach(submit(), kResetPasswordLogger); });
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &ResetPasswordPage::restyle);
  auth_look::readLeftToRight(this);
  restyle();
}

// Re-reads the accent colour and field styles on environment changes, then renders so the error
// and loading state carry over.
void ResetPasswordPage::restyle() {
  title_->setStyle({.color = auth_look::accent(), .size = 28, .weight = 800, .letterSpacing = -0.5});
  subtitle_->setStyle({.color = auth_look::accent(0.65), .size = 14});
  newPassword_->setFieldStyle(authFieldStyle());
  confirm_->setFieldStyle(authFieldStyle());
  update_->setButtonStyle(auth_look::pillButtonStyle(false));
  errorBox_->restyle();
  render();
}

void ResetPasswordPage::render() {
  errorEntry_->setVisible(errorText_.has_value());
  errorBox_->setMessage(errorText_);
  update_->setLoading(loading_);
}

// Checks both fields in one pass and sets or clears both error texts, so every problem shows at
// once; an empty password with confirmation "x" gives "Password is required" and "Passwords do not
// match".
bool ResetPasswordPage::validate() {
  const QString password = newPassword_->text();
  const QString confirmation = confirm_->text();
  std::optional<QString> passwordError;
  if (password.isEmpty()) {
    passwordError = QStringLiteral("Password is required");
  } else if (password.size() < kMinimumPassword) {
    passwordError = QStringLiteral("Minimum 8 characters");
  }
  std::optional<QString> confirmError;
  if (confirmation.isEmpty()) {
    confirmError = QStringLiteral("Confirm your password");
  } else if (confirmation != password) {
    confirmError = QStringLiteral("Passwords do not match");
  }
  newPassword_->setErrorText(passwordError);
  confirm_->setErrorText(confirmError);
  return !passwordError && !confirmError;
}

QCoro::Task<void> ResetPasswordPage::submit() {
  // A second click while a request is running does nothing, and so do invalid fields.
  if (loading_ || !validate()) co_return;
  loading_ = true;
  errorText_.reset();
  render();
  // The inputs are copied into the coroutine frame before the await, and alive tells afterwards
  // whether the page still exists.
  const QString email = email_;
  const QString code = code_;
  const QString password = newPassword_->text();
  bool failed = false;
  std::optional<QString> refusal;
  ui::Mounted alive(this);
  try {
    app::AuthService auth;
    co_await auth.resetPassword(email, code, password);
  } catch (const app::AuthException& error) {
    failed = true;
    refusal = error.message();
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (!failed) {
    // The snack bar host outlives the stack change, so the message stays
    // over the sign-in page.
    if (ui::SnackBars* snackBars = ui::SnackBars::of(this)) {
      snackBars->show({.text = QStringLiteral("Password updated. Please sign in."),
                       .duration = std::chrono::seconds(4),
                       .background = auth_look::accent(0.9),
                       .floating = true,
                       .radius = 12});
    }
    if (ui::Navigator* navigator = ui::Navigator::of(this)) {
      // The navigation is detached so this coroutine does not wait on it; the stack change removes
      // this page as well.
      ui::detach(navigator->pushAndRemoveAll(new AuthPage), kResetPasswordLogger);
    }
    // The stack change may already have destroyed the page, so its members must not be touched
    // after this.
    if (!alive) co_return;
  } else {
    errorText_ = refusal ? messageFor(*refusal) : QString::fromLatin1(app::AuthService::kFallbackError);
  }
  loading_ = false;
  render();
}

// Maps known refusal messages to friendlier sentences and returns any other message as it is;
// "missing_device", for example, gives "Device authentication failed. Restart the app."
QString ResetPasswordPage::messageFor(const QString& code) {
  if (code == QLatin1String("invalid or expired code")) return QStringLiteral("That code is no longer valid. Request a new one.");
  if (code == QLatin1String("password must be at least 8 characters")) {
    return QStringLiteral("Password must be at least 8 characters.");
  }
  if (code == QLatin1String("device_not_initialized")) return QStringLiteral("Device not ready. Restart the app and try again.");
  if (code == QLatin1String("invalid_device") || code == QLatin1String("missing_device")) {
    return QStringLiteral("Device authentication failed. Restart the app.");
  }
  return code;
}

}  // namespace quenvex::screens
