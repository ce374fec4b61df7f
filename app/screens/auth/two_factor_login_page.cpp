/*
 * Builds the two-factor page in one column: a back button, a shield badge, a title, a description
 * naming the e-mail, a centred digit field, an error line hidden until needed and the submit
 * button. Return in the field and the submit button both run submit detached. submit repeats the
 * sign-in with the stored e-mail and password plus the code, begins the session and replaces the
 * stack with the home page, or else shows a mapped error. restyle rebuilds the look on environment
 * changes, and render copies loading_ and errorText_ onto the widgets.
 */
#include "screens/auth/two_factor_login_page.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "screens/auth/session_start.h"
#include "screens/home/vpn_home_page.h"
#include "services/auth_service.h"
#include "ui/animation.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/responsive_center.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

// Logger name passed to ui::detach for the tasks this page starts.
const QString kTwoFactorLogger = QStringLiteral("TwoFactorLoginPage");
constexpr int kTwoFactorCodeLength = 6;
constexpr quint32 kTitleColour = 0xFF2D2D4E;

// Fixed-size rounded box with a gradient fill around a white shield icon of size 28.
QWidget* badge() {
  auto* box = new ui::DecoratedBox;
  box->setGradient({ui::argb(0xFF6B63C8), ui::argb(0xFF8A6FD8)});
  box->setCorners(ui::Corners::all(18));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->addWidget(new ui::Icon(ui::icon::shieldOutlined, 28, Qt::white));
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

}  // namespace

TwoFactorLoginPage::TwoFactorLoginPage(QString email, QString password, QWidget* parent)
    : AuthBackground(parent),
      email_(std::move(email)),
      password_(std::move(password)),
      back_(new ui::Button),
      title_(new ui::Text),
      description_(new ui::Text),
      code_(new ui::TextField),
      error_(new ui::Text),
      submit_(new ui::Button) {
  setObjectName(QStringLiteral("two_factor_login_page"));
  back_->setObjectName(QStringLiteral("two_factor_back"));
  code_->setObjectName(QStringLiteral("two_factor_code_field"));
  error_->setObjectName(QStringLiteral("two_factor_error"));
  submit_->setObjectName(QStringLiteral("two_factor_submit_button"));
  // Tapping a button leaves the focus in the code field.
  submit_->setFocusPolicy(Qt::TabFocus);
  back_->setFocusPolicy(Qt::TabFocus);

  back_->setIcon(ui::icon::arrowBack);
  title_->setText(QStringLiteral("Two-factor required"));
  description_->setText(
      QStringLiteral("Enter the 6-digit code from your authenticator app to finish signing in as ") + email_ +
      QLatin1Char('.'));
  // ui::digitsUpTo limits the input to the code length; submit still requires exactly six
  // characters, so a shorter entry is refused there.
  code_->setInputFilter(ui::digitsUpTo(kTwoFactorCodeLength));
  code_->setNumericKeyboard(true);
  code_->setHint(QStringLiteral("••••••"));
  submit_->setText(QStringLiteral("Verify and sign in"));

  auto* content = new QWidget;
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 12, 28, 28);
  column->setSpacing(0);
  column->addWidget(back_, 0, Qt::AlignLeading);
  column->addSpacing(24);
  column->addWidget(badge(), 0, Qt::AlignLeading);
  column->addWidget(auth_look::spaced(20, title_));
  column->addWidget(auth_look::spaced(8, description_));
  column->addWidget(auth_look::spaced(28, code_));
  errorEntry_ = auth_look::spaced(14, error_);
  column->addWidget(errorEntry_);
  column->addWidget(auth_look::spaced(28, submit_));
  column->addStretch(1);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(new ui::ResponsiveCenter(ui::kFormMaxWidth, content));

  // Back pops only when there is a route below this one and this page's route is on top; a lone
  // page, or one that is no longer on top, ignores the tap.
  connect(back_, &QAbstractButton::clicked, this, [this] {
    ui::Navigator* navigator = ui::Navigator::of(this);
    if (navigator && navigator->depth() > 1 && navigator->isCurrent(navigator->routeOf(this))) navigator->pop();
  });
  connect(code_, &ui::TextField::submitted, this, [this] { ui::detach(submit(), kTwoFactorLogger); });
  connect(submit_, &QAbstractButton::clicked, this, [this] { ui::detach(submit(), kTwoFactorLogger); });
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &TwoFactorLoginPage::restyle);
  auth_look::readLeftToRight(this);
  restyle();
  // The code field takes the focus once the first frame is shown.
  ui::afterFirstFrame(this, [this] { code_->input()->setFocus(Qt::OtherFocusReason); });
}

// Builds every style from the current accent colour, then renders so the error and loading state
// carry over.
void TwoFactorLoginPage::restyle() {
  const QColor accent = auth_look::accent();
  ui::ButtonStyle back;
  back.foreground = ui::argb(kTitleColour);
  back.iconSize = 24;
  back.padding = QMargins(12, 12, 12, 12);
  back.radius = 24;
  back_->setButtonStyle(back);

  title_->setStyle({.color = ui::argb(kTitleColour), .size = 26, .weight = 700});
  description_->setStyle({.color = ui::argb(0xFF616161), .size = 14, .lineHeight = 1.4});

  ui::TextFieldStyle field;
  field.text = {.color = ui::argb(kTitleColour), .size = 28, .weight = 600, .letterSpacing = 8};
  field.hint = {.color = ui::withOpacity(ui::argb(kTitleColour), 0.38), .size = 28, .weight = 600, .letterSpacing = 8};
  field.fill = Qt::white;
  field.radius = 16;
  field.padding = QMargins(12, 16, 12, 16);
  // The border is black at 38% opacity until the field is focused, when it turns to the accent
  // colour at width 2.
  field.border = ui::Border{ui::withOpacity(Qt::black, 0.38), 1};
  field.enabledBorder = ui::Border{ui::withOpacity(Qt::black, 0.38), 1};
  field.focusedBorder = ui::Border{accent, 2};
  field.textAlignment = Qt::AlignHCenter;
  field.floatingLabel = false;
  code_->setFieldStyle(field);

  error_->setStyle({.color = ui::argb(0xFFE8527C), .size = 13, .weight = 600});

  ui::ButtonStyle button;
  button.fill = accent;
  button.foreground = Qt::white;
  // These disabled colours show while loading, because render disables the button then.
  button.disabledFill = ui::withOpacity(Qt::black, 0.12);
  button.disabledForeground = Qt::white;
  button.label = {.size = 15, .weight = 600};
  button.radius = 18;
  button.height = 54;
  button.fullWidth = true;
  button.spinnerSize = 18;
  button.spinnerStroke = 2;
  submit_->setButtonStyle(button);
  render();
}

// Shows the error line only when there is an error; while loading_ is set the button both shows
// its spinner and is disabled.
void TwoFactorLoginPage::render() {
  errorEntry_->setVisible(errorText_.has_value());
  error_->setText(errorText_.value_or(QString()));
  submit_->setLoading(loading_);
  submit_->setEnabled(!loading_);
}

QCoro::Task<void> TwoFactorLoginPage::submit() {
  // Ignores a submit while a sign-in is in flight, for example Return pressed during the request.
  if (loading_) co_return;
  const QString code = code_->text().trimmed();
  // Surrounding spaces are trimmed first; anything other than six characters, such as "12345", is
  // refused here without a request.
  if (code.size() != kTwoFactorCodeLength) {
    errorText_ = QStringLiteral("Enter the 6-digit code from your app.");
    render();
    co_return;
  }
  loading_ = true;
  errorText_.reset();
  render();
  // These copies live in the coroutine frame, so the request does not read members of a page that
  // may be gone; alive reports whether the page is still there.
  const QString email = email_;
  const QString password = password_;
  std::optional<QString> failure;
  ui::Mounted alive(this);
  try {
    app::AuthService auth;
    // The sign-in is sent again with the code, and its token starts the session before any
    // navigation.
    const QString token = co_await auth.login(email, password, code);
    co_await beginSession(token, kTwoFactorLogger);
    // By this point the session state is already set even if the page is gone; only the navigation
    // is skipped.
    if (!alive) co_return;
    if (ui::Navigator* navigator = ui::Navigator::of(this)) {
      ui::detach(navigator->pushAndRemoveAll(new VpnHomePage), kTwoFactorLogger);
    }
    // Returns without clearing loading_, so the button keeps its spinner while the home page
    // replaces the stack.
    co_return;
  } catch (const app::AuthException& error) {
    // Two server codes get fixed sentences; any other refusal message is shown unchanged.
    if (error.message() == QLatin1String("totp_invalid")) {
      failure = QStringLiteral("Invalid or expired code. Try again.");
    } else if (error.message() == QLatin1String("totp_required")) {
      failure = QStringLiteral("Enter the 6-digit code from your authenticator app.");
    } else {
      failure = error.message();
    }
  } catch (...) {
    // Errors that are not an AuthException show the service's fallback text.
    failure = QString::fromLatin1(app::AuthService::kFallbackError);
  }
  // The page may have been destroyed during the request; if so, it must not be touched.
  if (!alive) co_return;
  loading_ = false;
  errorText_ = failure;
  render();
}

}  // namespace quenvex::screens
