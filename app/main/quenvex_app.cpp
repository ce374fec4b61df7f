/*
 * Defines the root widget. It installs the language controller on itself, builds and installs the
 * message table for the resolved locale, and mirrors the desktop's motion and text-scale
 * preferences into ui::Environment. It also hosts the navigator with the home screen. It registers
 * for session invalidation, application activation and file-open events, and the destructor
 * removes the callbacks and listeners it set. A locale change swaps the installed table and sends
 * a LanguageChange event instead of rebuilding screens.
 */
#include "main/quenvex_app.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QUrl>

#include "desktop/desktop_preferences.h"
#include "l10n/app_locale_scope.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_scope.h"
#include "screens/app_route_observer.h"
#include "screens/home/vpn_session_renew_page.h"
#include "screens/start/lock_screen.h"
#include "screens/start/startup_gate.h"
#include "services/app_locale_controller.h"
#include "services/auth_service.h"
#include "services/dev_log.h"
#include "services/session_manager.h"
#include "services/user_dynamic_config_service.h"
#include "ui/detach.h"
#include "ui/navigator.h"
#include "ui/snack_bars.h"
#include "ui/style.h"

namespace quenvex::app {
namespace {

constexpr const char* kLogger = "QuenvexApp";

QString logger() { return QString::fromLatin1(kLogger); }

}  // namespace

// The start gate takes this place once it exists; until then device
// verification is the first screen.
QWidget* QuenvexApp::defaultHome() { return new screens::StartupGate; }

QuenvexApp::QuenvexApp(AppLocaleController& localeController, std::shared_ptr<desktop::DesktopPreferences> desktop,
                       HomeFactory home, QWidget* parent)
    : QWidget(parent), localeController_(localeController), desktop_(std::move(desktop)) {
  setObjectName(QStringLiteral("quenvexRoot"));
  // Paints its own background, so the window shows the application's colour
  // from the first frame on.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xFA));
  setPalette(colours);

  // Installed on this widget, so any descendant finds this controller through AppLocaleScope::of
  // rather than the fallback one.
  AppLocaleScope::install(this, &localeController_);
  // Runs before the navigator exists, so the first screen already finds a table installed on the
  // root.
  applyLocale();
  localeListener_ = localeController_.addListener([this] { applyLocale(); });
  if (desktop_) {
    applyDesktopPreferences();
    desktop_->setListener([this] { applyDesktopPreferences(); });
  }

  // The handler uses no member of this object; it finds the navigator through ui::navigatorKey.
  SessionManager::instance().setOnSessionInvalidated(&QuenvexApp::handleSessionInvalidated);
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(application, &QGuiApplication::applicationStateChanged, this, &QuenvexApp::handleApplicationState);
  }
  // Later links arrive as the platform's file-open events on the application.
  QCoreApplication::instance()->installEventFilter(this);
  if (const auto link = initialLink(QCoreApplication::arguments())) handleDeepLink(*link);

  navigator_ = new ui::Navigator(this);
  navigator_->addObserver(&screens::AppRouteObserver::instance());
  new ui::SnackBars(this);
  ui::detach(navigator_->push(home()), logger());
}

QuenvexApp::~QuenvexApp() {
  // Each registration made in the constructor is removed here, so no callback reaches this object
  // after it is destroyed.
  SessionManager::instance().setOnSessionInvalidated({});
  QCoreApplication::instance()->removeEventFilter(this);
  localeController_.removeListener(localeListener_);
  if (desktop_) desktop_->setListener({});
  if (navigator_) navigator_->removeObserver(&screens::AppRouteObserver::instance());
}

void QuenvexApp::applyLocale() {
  const std::optional<Locale> chosen = localeController_.locale();
  // The user's choice wins; with no choice, the device locale is resolved against the supported
  // list.
  const Locale resolved =
      AppLocaleController::resolve(chosen ? chosen : deviceLocale(), AppLocaleController::supportedLocales());
  auto table = lookupAppLocalizations(resolved);
  // English is used when the resolved locale has no table.
  if (!table) table = lookupAppLocalizations(Locale(u"en"));
  AppLocalizationsScope::install(this, std::shared_ptr<const AppLocalizations>(std::move(*table)));
  // Only "fa" switches the layout to right-to-left.
  setLayoutDirection(resolved.languageCode() == QLatin1String("fa") ? Qt::RightToLeft : Qt::LeftToRight);
  // Nothing is rebuilt: every screen sets its texts again, keeping its state
  // (a widget passes the event on to its children).
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(this, &change);
}

void QuenvexApp::applyDesktopPreferences() {
  ui::Environment::instance().set(desktop_->reducedMotion(), desktop::clampTextScale(desktop_->textScale()));
}

QCoro::Task<void> QuenvexApp::handleSessionInvalidated() {
  // The cached per-user configuration is cleared before the token, and both happen before the lock
  // screen replaces the routes.
  co_await UserDynamicConfigService::instance().clearCachedForCurrentUser();
  // The session is over whatever the keyring says: a token it keeps is
  // marked void by the service, and the user still goes to the lock screen.
  try {
    AuthService auth;
    co_await auth.clearToken();
  } catch (const std::exception& error) {
    devLog(logger(), QStringLiteral("[session] stored token not cleared: %1").arg(QString::fromUtf8(error.what())),
           LogLevel::Error);
  }
  ui::Navigator* navigator = ui::navigatorKey();
  // With no navigator there is no screen to replace, so the handler ends after clearing.
  if (!navigator) co_return;
  ui::detach(navigator->pushAndRemoveAll(new screens::LockScreen), logger());
}

void QuenvexApp::handleApplicationState(Qt::ApplicationState state) {
  // Only becoming active triggers a refresh; every other state is ignored.
  if (state != Qt::ApplicationActive) return;
  ui::detach(UserDynamicConfigService::instance().refresh(), logger());
}

void QuenvexApp::handleDeepLink(const QString& link) { devLog(logger(), QStringLiteral("Deep link: ") + link); }

bool QuenvexApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::FileOpen) {
    const auto* open = static_cast<QFileOpenEvent*>(event);
    // The URL is preferred, and the plain file path is used when the event carries no URL.
    const QString link = open->url().isEmpty() ? open->file() : open->url().toString();
    if (!link.isEmpty()) handleDeepLink(link);
    // File-open events are consumed even when they are empty, so the application never handles
    // them further.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void routeNotificationTap() {
  ui::Navigator* navigator = ui::navigatorKey();
  if (!navigator) return;
  // A notification tap opens the session renewal page on top of the current route; it does nothing
  // before the navigator exists.
  ui::detach(navigator->push(new screens::VpnSessionRenewPage), logger());
}

std::optional<QString> initialLink(const QStringList& arguments) {
  // Starts at 1 to skip the program name. The first non-empty argument not starting with '-' wins,
  // so {"app", "-v", "x:open"} gives "x:open".
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].isEmpty() && !arguments[i].startsWith(QLatin1Char('-'))) return arguments[i];
  }
  return std::nullopt;
}

}  // namespace quenvex::app
