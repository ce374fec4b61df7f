/*
 * Runs device verification and shows its progress. Verification is a coroutine started from the
 * event loop and again by each retry. checkDeviceSecret reads or fetches the device secret.
 * onDeviceVerified stores it in AppState, restores the token and cached configuration, and probes
 * reachability. replaceRoute then swaps this screen for the sign-in or home page. The steps set
 * checking_, error_, canRetry_, networkError_ and retryAction_; render, retranslate and the retry
 * button read them, with render choosing between the main column and a BadConnectionPage. After an
 * await, the coroutines check a Mounted guard before touching the widget.
 */
#include "screens/start/lock_screen.h"

#include <exception>

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/auth/auth_page.h"
#include "screens/dark_look.h"
#include "screens/home/vpn_home_page.h"
#include "screens/start/bad_connection_page.h"
#include "securestore/secure_storage.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/dev_log.h"
#include "services/device_secret_service.h"
#include "services/host_channel.h"
#include "services/push_notification_service.h"
#include "services/reachability_probes.h"
#include "services/user_dynamic_config_service.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/painters.h"
#include "ui/responsive_center.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/tap_guard.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr const char* kLockScreenLogger = "LockScreen";
constexpr quint32 kErrorColour = 0xFFFF6B6B;
constexpr int kLogoSize = 96;

// Lines go to the dev log under the screen's logger name, at Info unless a level is given.
void log(const QString& line, app::LogLevel level = app::LogLevel::Info) {
  app::devLog(QString::fromLatin1(kLockScreenLogger), line, level);
}

// The filled retry button under a failure.
ui::ButtonStyle retryButtonStyle() {
  return ui::ButtonStyle{
      .fill = ui::argb(dark_look::accent),
      .foreground = Qt::white,
      .label = ui::TextStyle{.size = 16, .weight = 500},
      .radius = dark_look::stadium,
      .padding = QMargins(32, 14, 32, 14),
  };
}

}  // namespace

LockScreen::LockScreen(QWidget* parent)
    : QWidget(parent),
      service_(std::make_shared<app::DeviceSecretService>()),
      connectivity_(std::make_shared<app::ConnectivityService>()) {
  setObjectName(QStringLiteral("lock_screen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  content_ = buildContent();
  layout->addWidget(content_);
  retranslate();
  // checking_ starts true, so this first render already shows the spinner and hides the error view
  // before the check has begun.
  render();
  // A change of the ui environment refills every text, as a language change does through
  // changeEvent.
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &LockScreen::retranslate);
  // Started from the event loop, so the screen is in its route before the
  // check can navigate.
  QTimer::singleShot(0, this, [this] { ui::detach(checkDeviceSecret(), QString::fromLatin1(kLockScreenLogger)); });
}

LockScreen::~LockScreen() = default;

QWidget* LockScreen::buildContent() {
  auto* column = new QWidget;
  // The full height: the flexible spaces centre the logo above the status area.
  column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // This stretch and the one after the tagline share the free height equally, so the logo, title
  // and tagline sit midway between the top and the status area.
  layout->addStretch(1);

  auto* logo = new ui::DecoratedBox;
  logo->setObjectName(QStringLiteral("lock_logo"));
  logo->setCircle(true);
  logo->setGradient(ui::Gradient{ui::argb(dark_look::accent), ui::argb(dark_look::accentDeep), {0, 0}, {1, 1}});
  logo->setShadow(ui::BoxShadow{ui::withOpacity(ui::argb(dark_look::accent), 0.35), QPointF(0, 0), 32, 4});
  logo->setFixedSize(kLogoSize, kLogoSize);
  auto* logoLayout = new QVBoxLayout(logo);
  logoLayout->setContentsMargins(0, 0, 0, 0);
  logoLayout->addWidget(new ui::Icon(ui::icon::lockOutlineRounded, 44, Qt::white), 0, Qt::AlignCenter);
  layout->addWidget(logo, 0, Qt::AlignHCenter);
  layout->addSpacing(16);

  title_ = new ui::Text(QString(), ui::TextStyle{.color = Qt::white, .size = 32, .weight = 600, .lineHeight = 1.2});
  title_->setObjectName(QStringLiteral("lock_title"));
  title_->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title_);
  layout->addSpacing(8);

  tagline_ = new ui::Text(QString(), ui::TextStyle{.color = ui::argb(dark_look::muted), .size = 15});
  tagline_->setObjectName(QStringLiteral("lock_tagline"));
  tagline_->setAlignment(Qt::AlignHCenter);
  layout->addWidget(tagline_);
  layout->addStretch(1);

  layout->addWidget(buildStatusArea());
  layout->addSpacing(64);
  // ResponsiveCenter caps the column at kFormMaxWidth; this wrapper, not the column, is what the
  // constructor adds as content_ and render hides or shows.
  return new ui::ResponsiveCenter(ui::kFormMaxWidth, column);
}

// Builds the two views that render toggles: the spinner with its text while a check runs, and the
// error text with an optional retry box once a check has failed.
QWidget* LockScreen::buildStatusArea() {
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("lock_status"));
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  verifying_ = new QWidget;
  auto* verifying = new QVBoxLayout(verifying_);
  verifying->setContentsMargins(0, 0, 0, 0);
  verifying->setSpacing(0);
  auto* spinner = new ui::Spinner(24, 2.5, ui::argb(dark_look::accent));
  spinner->setObjectName(QStringLiteral("lock_spinner"));
  verifying->addWidget(spinner, 0, Qt::AlignHCenter);
  verifying->addSpacing(16);
  verifyingText_ = new ui::Text(QString(), ui::TextStyle{.color = ui::argb(dark_look::muted), .size = 14});
  verifyingText_->setObjectName(QStringLiteral("lock_verifying_text"));
  verifyingText_->setAlignment(Qt::AlignHCenter);
  verifying->addWidget(verifyingText_);
  layout->addWidget(verifying_);

  errorView_ = new QWidget;
  auto* error = new QVBoxLayout(errorView_);
  error->setContentsMargins(0, 0, 0, 0);
  error->setSpacing(0);
  errorText_ = new ui::Text(QString(), ui::TextStyle{.color = ui::argb(kErrorColour), .size = 14});
  errorText_->setObjectName(QStringLiteral("lock_error"));
  errorText_->setAlignment(Qt::AlignHCenter);
  errorText_->setContentsMargins(40, 0, 40, 0);
  error->addWidget(errorText_);
  // The button with the space above it, both only when a retry is offered.
  retryBox_ = new QWidget;
  auto* retry = new QVBoxLayout(retryBox_);
  retry->setContentsMargins(0, 24, 0, 0);
  retry->setSpacing(0);
  retryButton_ = new ui::Button;
  retryButton_->setObjectName(QStringLiteral("lock_retry"));
  retryButton_->setButtonStyle(retryButtonStyle());
  retryButton_->setIcon(ui::icon::refresh);
  connect(retryButton_, &QAbstractButton::clicked, this, ui::guarded(this, [this] {
            // Presses do nothing while a check is running or when the failure offers no retry, as
            // for an unauthorized device; otherwise the whole check starts again.
            if (!canRetry_ || checking_) return;
            ui::detach(checkDeviceSecret(), QString::fromLatin1(kLockScreenLogger));
          }));
  retry->addWidget(retryButton_, 0, Qt::AlignHCenter);
  error->addWidget(retryBox_);
  layout->addWidget(errorView_);
  return area;
}

// On the first run checking_ is already true from its default, so the reset is skipped and the
// constructor's render stands; on a retry it clears the last failure and shows the spinner before
// the first await.
QCoro::Task<void> LockScreen::checkDeviceSecret() {
  ui::Mounted alive(this);
  if (!checking_) {
    checking_ = true;
    error_ = Error::none;
    canRetry_ = false;
    networkError_ = false;
    render();
  }
  // Shared, so a screen removed mid-way leaves its services intact for the
  // steps still running.
  const auto service = service_;
  try {
    const std::optional<QString> stored = co_await service->getStoredSecret();
    if (!alive) co_return;
    // A readable secret is checked locally: valid goes on to verification, while any other result
    // is final for this device and is shown without a retry button.
    if (stored) {
      const app::SecretCheck check = service->checkSecret(*stored);
      if (check == app::SecretCheck::valid) {
        co_await onDeviceVerified(*stored);
      } else {
        log(QStringLiteral("Stored device secret refused, this device is no longer authorized: ") +
                app::describeSecretCheck(check),
            app::LogLevel::Error);
        checking_ = false;
        canRetry_ = false;
        error_ = Error::unauthorized;
        render();
      }
      co_return;
    }
    // No secret could be read, so the store is asked whether an item exists at all, which tells a
    // refused read apart from a first launch.
    const bool itemExists = co_await service->hasStoredSecret();
    if (!alive) co_return;
    if (itemExists) {
      // An item that could not be read: the user declined the presence check.
      checking_ = false;
      canRetry_ = true;
      error_ = Error::biometric;
      render();
      co_return;
    }
    // First launch: a new secret is fetched and saved, push registration runs only on this path,
    // and verification then continues with the new secret.
    const QString secret = co_await service->fetchAndSaveSecret();
    if (!alive) co_return;
    co_await registerPushNotifications(secret);
    if (!alive) co_return;
    co_await onDeviceVerified(secret);
  } catch (const app::DeviceSecretException& error) {
    if (!alive) co_return;
    log(QStringLiteral("DeviceSecretException: ") + error.message());
    checking_ = false;
    networkError_ = true;
    retryAction_ = RetryAction::checkDeviceSecret;
    render();
  } catch (const app::PlatformException& error) {
    if (!alive) co_return;
    log(QStringLiteral("PlatformException in _checkDeviceSecret: ") + error.toString());
    checking_ = false;
    canRetry_ = true;
    error_ = Error::biometric;
    render();
  } catch (const securestore::SecureStorageException& error) {
    // This platform's keychain failure.
    if (!alive) co_return;
    log(QStringLiteral("PlatformException in _checkDeviceSecret: ") + error.message());
    checking_ = false;
    canRetry_ = true;
    error_ = Error::biometric;
    render();
  } catch (const std::exception& error) {
    if (!alive) co_return;
    log(QStringLiteral("Unexpected error in _checkDeviceSecret: ") + QString::fromUtf8(error.what()));
    checking_ = false;
    canRetry_ = true;
    error_ = Error::unexpected;
    render();
  }
}

// Static and free of widget state, so it needs no guard. Nothing is registered when push is
// disabled in the loaded settings. App notifications are switched on only after a successful
// registration. Each std::exception is logged and swallowed, so verification goes on.
QCoro::Task<void> LockScreen::registerPushNotifications(QString deviceSecret) {
  try {
    app::PushNotificationService push;
    const app::PushNotificationSettings settings = co_await push.loadSettings();
    if (!settings.enabled()) co_return;
    const bool registered = co_await push.registerFirstLaunchDevice(deviceSecret);
    if (registered) push.setAppNotificationsEnabled(true);
  } catch (const std::exception& error) {
    log(QStringLiteral("Push notification registration failed: ") + QString::fromUtf8(error.what()));
  }
}

QCoro::Task<void> LockScreen::onDeviceVerified(QString deviceSecret) {
  ui::Mounted alive(this);
  // The secret goes into AppState before the token is loaded, so it is set on both the sign-in and
  // the home path.
  app::AppState::instance().deviceSecret = deviceSecret;
  app::AuthService auth;
  const std::optional<QString> token = co_await auth.loadToken();
  if (!alive) co_return;
  // Without a saved token the user must sign in, so the sign-in page replaces this screen.
  if (!token) {
    replaceRoute(new AuthPage);
    co_return;
  }
  app::AppState::instance().authToken = *token;
  auto& config = app::UserDynamicConfigService::instance();
  co_await config.loadCachedForCurrentUser();
  if (!alive) co_return;
  // The cached configuration is awaited, so the next page starts with it; the fresh fetch runs
  // detached and does not hold up the probes.
  ui::detach(config.refresh(true), QString::fromLatin1(kLockScreenLogger));
  const bool reachable = co_await eitherProbeAnswers();
  if (!alive) co_return;
  if (reachable) {
    enterHome();
    co_return;
  }
  // Unreachable: the no-connection page appears with probesOnly, so its retry repeats only the
  // probes and not the secret check already passed.
  checking_ = false;
  networkError_ = true;
  retryAction_ = RetryAction::probesOnly;
  render();
}

// Leaves every state field alone: when the network is still unreachable nothing changes, and the
// no-connection page stays as it is.
QCoro::Task<void> LockScreen::retryConnectivityThenEnter() {
  ui::Mounted alive(this);
  const bool reachable = co_await eitherProbeAnswers();
  if (alive && reachable) enterHome();
}

// The direct web probe runs only when the backend probe answers false. The service is copied so it
// lives on if the screen is destroyed mid-probe.
QCoro::Task<bool> LockScreen::eitherProbeAnswers() {
  const auto connectivity = connectivity_;
  if (co_await connectivity->isBackendReachable()) co_return true;
  co_return co_await connectivity->isDirectWebReachable();
}

void LockScreen::enterHome() { replaceRoute(new VpnHomePage); }

// Without a Navigator above this widget the new page would have no owner, so it is deleted and the
// route stays unchanged.
void LockScreen::replaceRoute(QWidget* page) {
  ui::Navigator* navigator = ui::Navigator::of(this);
  if (!navigator) {
    delete page;
    return;
  }
  ui::detach(navigator->replaceTop(page), QString::fromLatin1(kLockScreenLogger));
}

void LockScreen::render() {
  // The retry action is read once, when the page is built. Trace for checkDeviceSecret: its Retry
  // calls checkDeviceSecret, which finds checking_ false, clears networkError_ and renders, so the
  // branch below removes the page. With probesOnly, networkError_ stays set, and success leaves
  // through enterHome.
  if (networkError_) {
    if (!badConnection_) {
      const RetryAction action = retryAction_;
      badConnection_ = new BadConnectionPage([this, action]() -> QCoro::Task<void> {
        return action == RetryAction::probesOnly ? retryConnectivityThenEnter() : checkDeviceSecret();
      });
      // Added to the screen's own layout beside content_, which is hidden rather than removed.
      layout()->addWidget(badConnection_);
    }
    content_->hide();
    badConnection_->show();
    return;
  }
  if (badConnection_) {
    // Its button may be the one whose press brought us here: deleted later.
    badConnection_->hide();
    badConnection_->deleteLater();
    badConnection_ = nullptr;
  }
  content_->show();
  // Example: after a declined presence check, checking_ is false, error_ is biometric and
  // canRetry_ is true, so the message and the button show; for an unauthorized device only the
  // message shows.
  verifying_->setVisible(checking_);
  errorView_->setVisible(!checking_ && error_ != Error::none);
  retryBox_->setVisible(canRetry_);
  // Ending in retranslate keeps the error text matched to error_ after every state change.
  retranslate();
}

// Fills every text from the current localisation; error_ picks the error message, and none clears
// it.
void LockScreen::retranslate() {
  const auto texts = l10n(this);
  title_->setText(texts->appTitle());
  tagline_->setText(texts->lockTagline());
  verifyingText_->setText(texts->lockVerifyingDevice());
  switch (error_) {
    case Error::none:
      errorText_->setText(QString());
      break;
    case Error::unauthorized:
      errorText_->setText(texts->lockDeviceUnauthorized());
      break;
    case Error::biometric:
      errorText_->setText(texts->lockBiometricFailed());
      break;
    case Error::unexpected:
      errorText_->setText(texts->lockUnexpectedError());
      break;
  }
  retryButton_->setText(texts->retry());
  // Text lengths change with the language, so the layout is asked to recompute sizes before the
  // repaint.
  updateGeometry();
  update();
}

void LockScreen::changeEvent(QEvent* event) {
  // The base handler still runs after the texts are refilled.
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void LockScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the whole widget with the dark look's background colour.
  painter.fillRect(rect(), ui::argb(dark_look::background));
}

}  // namespace quenvex::screens
