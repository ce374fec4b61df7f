/*
 * Signs the user in or registers an account from one card whose entries change with the mode.
 * retranslate sets styles and localized texts, then calls render. render shows or hides whole
 * entries from mode_, errorText_, referralCode_ and loading_, so every state change is a field
 * update followed by render(). submit validates, calls the auth service, then navigates or stores
 * an error. Each coroutine checks a ui::Mounted guard after its awaits before touching the page.
 */
#include "screens/auth/auth_page.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/auth/auth_field.h"
#include "screens/auth/email_verify_page.h"
#include "screens/auth/referral_code_entry_sheet.h"
#include "screens/auth/session_start.h"
#include "screens/auth/two_factor_login_page.h"
#include "screens/home/vpn_home_page.h"
#include "services/app_settings.h"
#include "services/auth_service.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/snack_bars.h"
#include "ui/style.h"
#include "ui/tap_guard.h"

namespace quenvex::screens {

namespace {

const QString kAuthPageLogger = QStringLiteral("AuthPage");
constexpr quint32 kAppliedGreen = 0xFF1F8A4C;

// The reset request runs on its own; its outcome is never shown.
QCoro::Task<void> requestPasswordReset(QString email) {
  try {
    app::AuthService auth;
    co_await auth.forgotPassword(email);
  } catch (...) {
  }
}

}  // namespace

AuthPage::AuthPage(QWidget* parent)
    : AuthCardFrame(parent),
      greeting_(new ui::Text),
      subtitle_(new ui::Text),
      email_(new AuthField(AuthField::Kind::email, QStringLiteral("auth_email_field"))),
      password_(new AuthField(AuthField::Kind::password, QStringLiteral("auth_password_field"))),
      confirm_(new AuthField(AuthField::Kind::password, QStringLiteral("auth_confirm_password_field"))),
      forgot_(new ui::Text),
      errorBox_(new AuthErrorBox),
      go_(new ui::Button),
      legal_(new ui::Text),
      modeSwitch_(new ui::Text) {
  setObjectName(QStringLiteral("auth_page"));
  forgot_->setObjectName(QStringLiteral("auth_forgot_password_link"));
  errorBox_->setObjectName(QStringLiteral("auth_error"));
  go_->setObjectName(QStringLiteral("auth_submit_button"));
  // Buttons leave the keyboard focus where it is, as taps do on the forms.
  go_->setFocusPolicy(Qt::TabFocus);
  legal_->setObjectName(QStringLiteral("auth_legal_notice"));
  modeSwitch_->setObjectName(QStringLiteral("auth_mode_switch"));
  legal_->setAlignment(Qt::AlignHCenter);
  modeSwitch_->setAlignment(Qt::AlignHCenter);
  email_->setHint(QStringLiteral("you@example.com"));
  // Eight bullet characters stand in as the hint of both password fields.
  password_->setHint(QStringLiteral("••••••••"));
  confirm_->setHint(QStringLiteral("••••••••"));
  // Must run before referralEntry_ is added to the column and before clearCode_ is connected
  // below, since both pointers are set there.
  buildReferralRow();

  QVBoxLayout* column = cardColumn();
  column->addWidget(greeting_);
  column->addWidget(auth_look::spaced(8, subtitle_));
  column->addWidget(auth_look::spaced(36, email_));
  column->addWidget(auth_look::spaced(16, password_));
  // The spaced wrappers are kept so render can hide an entry together with its top spacing.
  confirmEntry_ = auth_look::spaced(16, confirm_);
  column->addWidget(confirmEntry_);
  forgotEntry_ = auth_look::spaced(12, forgot_);
  // The wrapper's layout is cast to a vertical box layout. AlignAbsolute keeps the link on the
  // right even when a right-to-left layout would mirror AlignRight.
  static_cast<QVBoxLayout*>(forgotEntry_->layout())->setAlignment(forgot_, Qt::AlignRight | Qt::AlignAbsolute);
  column->addWidget(forgotEntry_);
  errorEntry_ = auth_look::spaced(16, errorBox_);
  column->addWidget(errorEntry_);
  column->addWidget(referralEntry_);
  // Straight in the card, whose padding leaves room for the button's shadow.
  column->addSpacing(40);
  column->addWidget(go_);
  legalEntry_ = auth_look::spaced(12, legal_);
  column->addWidget(legalEntry_);
  column->addWidget(auth_look::spaced(24, modeSwitch_));

  // Return in the email field only moves the focus on to the password.
  connect(email_, &ui::TextField::submitted, this, [this] { password_->input()->setFocus(Qt::TabFocusReason); });
  connect(password_, &ui::TextField::submitted, this, &AuthPage::onPasswordReturn);
  connect(confirm_, &ui::TextField::submitted, this, [this] {
    // The confirm field shows only in registration, yet Return there is still checked against the
    // mode before submitting.
    if (mode_ == Mode::registration) ui::detach(submit(), kAuthPageLogger);
  });
  connect(go_, &QAbstractButton::clicked, this, [this] { ui::detach(submit(), kAuthPageLogger); });
  connect(clearCode_, &QAbstractButton::clicked, this, [this] {
    // Dropping the code makes render show the referral link again in place of the applied row.
    referralCode_.reset();
    render();
  });
  // Styles and texts are rebuilt on every environment change, as well as on language and parent
  // changes below.
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &AuthPage::retranslate);
  // retranslate ends in render, which sets the first visibility of every entry.
  retranslate();
}

void AuthPage::buildReferralRow() {
  referralLink_ = new ui::Text;
  referralLink_->setObjectName(QStringLiteral("referral_code_link"));
  referralLink_->setAlignment(Qt::AlignHCenter);
  appliedLabel_ = new ui::Text;
  appliedCode_ = new ui::Text;
  appliedCode_->setObjectName(QStringLiteral("referral_code_applied"));
  appliedCheck_ = new ui::Icon(ui::icon::checkCircle, 14, ui::argb(kAppliedGreen));
  clearCode_ = new ui::Button;
  clearCode_->setObjectName(QStringLiteral("referral_code_clear"));
  clearCode_->setIcon(ui::icon::closeRounded);
  clearCode_->setFocusPolicy(Qt::TabFocus);

  appliedRow_ = new QWidget;
  auto* row = new QHBoxLayout(appliedRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The stretches on both sides keep the label, code, check and clear button centred as one group.
  row->addStretch(1);
  row->addWidget(appliedLabel_, 0, Qt::AlignVCenter);
  row->addWidget(appliedCode_, 0, Qt::AlignVCenter);
  row->addSpacing(4);
  row->addWidget(appliedCheck_, 0, Qt::AlignVCenter);
  row->addSpacing(8);
  row->addWidget(clearCode_, 0, Qt::AlignVCenter);
  row->addStretch(1);

  auto* holder = new QWidget;
  auto* stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(referralLink_);
  stack->addWidget(appliedRow_);
  // The link and the applied row sit in one entry; render shows exactly one of them, depending on
  // whether a code is set.
  referralEntry_ = auth_look::spaced(24, holder);
}

void AuthPage::retranslate() {
  using auth_look::accent;
  const auto texts = l10n(this);
  greeting_->setStyle({.color = accent(), .size = 32, .weight = 800, .letterSpacing = -0.5});
  subtitle_->setStyle({.color = accent(0.65), .size = 14});
  // The field style is rebuilt and applied again on each call, so the fields pick up the current
  // accent values.
  for (AuthField* field : {email_, password_, confirm_}) field->setFieldStyle(authFieldStyle());
  email_->setLabel(texts->authEmail());
  password_->setLabel(texts->authPassword());
  confirm_->setLabel(texts->authConfirmPassword());
  forgot_->setRuns({{texts->authForgotPassword(),
                     {.color = accent(0.70), .size = 13, .weight = 500, .underline = accent(0.40)},
                     ui::guarded(this, [this] { forgotPassword(); })}});
  errorBox_->restyle();

  referralLink_->setRuns({{texts->authReferralPrompt(),
                           {.color = accent(0.55), .size = 13, .underline = accent(0.40)},
                           ui::guarded(this, [this] { ui::detach(showReferralCodeEntry(), kAuthPageLogger); })}});
  appliedLabel_->setStyle({.color = accent(0.55), .size = 13});
  appliedLabel_->setText(texts->authCodeApplied());
  appliedCode_->setStyle({.color = ui::argb(kAppliedGreen), .size = 13, .weight = 700, .letterSpacing = 1.2});
  ui::ButtonStyle clear;
  clear.foreground = accent(0.45);
  clear.iconSize = 16;
  clearCode_->setButtonStyle(clear);

  go_->setButtonStyle(auth_look::pillButtonStyle(true));
  go_->setText(texts->authGo());

  const ui::TextStyle plain{.color = accent(0.50), .size = 11, .lineHeight = 1.35};
  ui::TextStyle link = plain;
  link.color = accent(0.78);
  link.weight = 600;
  link.underline = accent(0.45);
  // Five runs form one notice. Only the terms and privacy runs act, and their flag picks which
  // failure message openLegalPage shows.
  legal_->setRuns({
      {texts->authTermsNoticePrefix(), plain, {}},
      {texts->authTermsNoticeTerms(), link,
       ui::guarded(this, [this] { openLegalPage(QStringLiteral("/terms.html"), true); })},
      {texts->authTermsNoticeConnector(), plain, {}},
      {texts->authTermsNoticePrivacy(), link,
       ui::guarded(this, [this] { openLegalPage(QStringLiteral("/privacy.html"), false); })},
      {texts->authTermsNoticeSuffix(), plain, {}},
  });
  render();
}

void AuthPage::render() {
  using auth_look::accent;
  const auto texts = l10n(this);
  // Registration shows the confirm field, referral entry and legal notice and hides the forgot
  // link; login shows the reverse.
  const bool registration = mode_ == Mode::registration;
  greeting_->setText(registration ? texts->authJoinUs() : texts->authWelcome());
  subtitle_->setText(registration ? texts->authRegisterSubtitle() : texts->authSignInSubtitle());
  confirmEntry_->setVisible(registration);
  forgotEntry_->setVisible(!registration);
  errorEntry_->setVisible(errorText_.has_value());
  errorBox_->setMessage(errorText_);
  referralEntry_->setVisible(registration);
  // With referralCode_ empty, only the link shows. With a code, only the applied row shows,
  // holding the code's text.
  referralLink_->setVisible(!referralCode_);
  appliedRow_->setVisible(referralCode_.has_value());
  appliedCode_->setText(referralCode_.value_or(QString()));
  go_->setLoading(loading_);
  legalEntry_->setVisible(registration);
  // Both runs of the mode switch toggle the mode, so a tap on either part of the sentence works.
  const auto toggle = [this] { toggleMode(); };
  modeSwitch_->setRuns({
      {registration ? texts->authHaveAccount() : texts->authNoAccount(), {.color = accent(0.55), .size = 13}, toggle},
      {registration ? texts->authSignIn() : texts->authRegister(),
       {.color = accent(), .size = 13, .weight = 600, .underline = accent(0.50)},
       toggle},
  });
}

// All three errors are worked out before any is set, so one press shows every field's message
// together. The email check is only "not blank after trimming" and "contains @": "a@b" passes and
// "ab" fails. The password length is QString::size against 8, so a 7-character password fails.
bool AuthPage::validate() {
  const auto texts = l10n(this);
  const QString email = email_->text();
  std::optional<QString> emailError;
  if (email.trimmed().isEmpty()) {
    emailError = texts->authEmailRequired();
  } else if (!email.contains(QLatin1Char('@'))) {
    emailError = texts->authValidEmail();
  }
  const QString password = password_->text();
  std::optional<QString> passwordError;
  if (password.isEmpty()) {
    passwordError = texts->authPasswordRequired();
  } else if (password.size() < kMinimumPassword) {
    passwordError = texts->authPasswordMinimum();
  }
  std::optional<QString> confirmError;
  // In login mode confirmError stays empty, so the call below clears any error left from
  // registration.
  if (mode_ == Mode::registration) {
    if (confirm_->text().isEmpty()) {
      confirmError = texts->authConfirmRequired();
    } else if (confirm_->text() != password) {
      confirmError = texts->authPasswordsMismatch();
    }
  }
  email_->setErrorText(emailError);
  password_->setErrorText(passwordError);
  confirm_->setErrorText(confirmError);
  return !emailError && !passwordError && !confirmError;
}

void AuthPage::toggleMode() {
  // Switching keeps the email and password but empties the confirm field and clears its error. The
  // field is hidden again and the page error dropped.
  mode_ = mode_ == Mode::login ? Mode::registration : Mode::login;
  errorText_.reset();
  confirm_->setText(QString());
  confirm_->setErrorText(std::nullopt);
  confirm_->hideText();
  render();
}

void AuthPage::onPasswordReturn() {
  // Return on the password submits in login mode; in registration it moves on to the confirm
  // field.
  if (mode_ == Mode::login) {
    ui::detach(submit(), kAuthPageLogger);
  } else {
    confirm_->input()->setFocus(Qt::TabFocusReason);
  }
}

void AuthPage::forgotPassword() {
  const QString email = email_->text().trimmed();
  // Without an email, the request is not sent and the error box asks for one.
  if (email.isEmpty()) {
    errorText_ = l10n(this)->authEnterEmailFirst();
    render();
    return;
  }
  errorText_.reset();
  render();
  // The reset request is not awaited. The code page opens at once with sendCodeOnOpen false, so it
  // starts its resend countdown immediately.
  ui::detach(requestPasswordReset(email), kAuthPageLogger);
  if (ui::Navigator* navigator = ui::Navigator::of(this)) {
    ui::detach(navigator->push(new EmailVerifyPage(email, app::VerifyPurpose::reset, false)), kAuthPageLogger);
  }
}

void AuthPage::openLegalPage(const QString& path, bool terms) {
  // The snack-bar host is taken before the platform is asked.
  ui::SnackBars* snackBars = ui::SnackBars::of(this);
  const QUrl origin = app::AppSettings::current().apiOrigin;
  const QUrl address(origin.toString(QUrl::StripTrailingSlash) + path);
  // A snack bar shows only when the platform fails to open the address and a snack-bar host was
  // found.
  if (QDesktopServices::openUrl(address) || !snackBars) return;
  const auto texts = l10n(this);
  snackBars->show({.text = terms ? texts->aboutTermsOpenFailed() : texts->aboutPrivacyOpenFailed()});
}

void AuthPage::navigateHome() {
  if (ui::Navigator* navigator = ui::Navigator::of(this)) {
    ui::detach(navigator->replaceTop(new VpnHomePage), kAuthPageLogger);
  }
}

QCoro::Task<void> AuthPage::submit() {
  // loading_ stops a second request from Return and the button at once; validation errors stop it
  // before any state changes.
  if (loading_ || !validate()) co_return;
  loading_ = true;
  errorText_.reset();
  render();
  // Mode, trimmed email, password and code are copied before the first await, so edits or a mode
  // switch during the request do not change what is sent.
  const Mode mode = mode_;
  const QString email = email_->text().trimmed();
  const QString password = password_->text();
  const std::optional<QString> referralCode = referralCode_;
  bool failed = false;
  std::optional<QString> refusal;
  ui::Mounted alive(this);
  try {
    app::AuthService auth;
    if (mode == Mode::login) {
      const QString token = co_await auth.login(email, password);
      co_await beginSession(token, kAuthPageLogger);
      // A successful login replaces this page with home; registration instead pushes the code
      // page, leaving this page beneath it.
      if (alive) navigateHome();
    } else {
      co_await auth.registerAccount(email, password, referralCode);
      if (alive) {
        if (ui::Navigator* navigator = ui::Navigator::of(this)) {
          ui::detach(navigator->push(new EmailVerifyPage(email, app::VerifyPurpose::registration, false)), kAuthPageLogger);
        }
      }
    }
  } catch (const app::AuthException& error) {
    failed = true;
    refusal = error.message();
  } catch (...) {
    failed = true;
  }
  // Once the page is gone, nothing on it is touched.
  if (!alive) co_return;
  if (failed) {
    ui::Navigator* navigator = ui::Navigator::of(this);
    // An unverified address opens the code page with sendCodeOnOpen true, so a fresh code is
    // requested. A two-factor requirement opens that page with the typed credentials. In both
    // cases errorText_ stays empty.
    if (refusal == QLatin1String("email_not_verified")) {
      if (navigator) {
        ui::detach(navigator->push(new EmailVerifyPage(email, app::VerifyPurpose::registration, true)), kAuthPageLogger);
      }
    } else if (refusal == QLatin1String("totp_required")) {
      if (navigator) ui::detach(navigator->push(new TwoFactorLoginPage(email, password)), kAuthPageLogger);
    } else {
      // Other refusals go through messageFor; failures without a message get the generic text.
      errorText_ = refusal ? messageFor(*refusal) : l10n(this)->authGenericError();
    }
  }
  if (!alive) co_return;
  // Reached on success and failure alike, so the button stops its loading state whichever way the
  // request went.
  loading_ = false;
  render();
}

QString AuthPage::messageFor(const QString& code) const {
  const auto texts = l10n(this);
  // Only the known device codes are localized; any other code is returned and shown exactly as the
  // service sent it.
  if (code == QLatin1String("device_not_initialized")) return texts->authDeviceNotReady();
  if (code == QLatin1String("invalid_device") || code == QLatin1String("missing_device")) {
    return texts->authDeviceFailed();
  }
  return code;
}

QCoro::Task<void> AuthPage::showReferralCodeEntry() {
  ui::Mounted alive(this);
  // The sheet is given the current code and the page's accent.
  auto* sheet = new ReferralCodeEntrySheet(referralCode_, auth_look::accent());
  QCoro::Task<ui::RouteResult> opened = ui::showSheet(this, sheet);
  const ui::RouteResult result = co_await std::move(opened);
  // An empty result means the sheet was closed without an answer, and the current code is kept.
  if (!alive || !result) co_return;
  const QString code = result->toString();
  // An empty string from the sheet clears the code; any other string replaces it.
  referralCode_ = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
  render();
}

void AuthPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  AuthCardFrame::changeEvent(event);
}

bool AuthPage::event(QEvent* event) {
  // Texts come through l10n(this), so they are rebuilt once the page has a new parent.
  if (event->type() == QEvent::ParentChange) retranslate();
  return AuthCardFrame::event(event);
}

}  // namespace quenvex::screens
