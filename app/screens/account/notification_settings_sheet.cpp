/*
 * Shows a sheet with a push notification switch and the system permission status, using a
 * PushNotificationService that is either shared or created on first use. The constructor renders
 * once and starts loadSettings() in the background. The fields loading_, updating_, error_ and
 * settings_ drive render(). Toggling the switch runs setEnabled(); when that fails, the settings
 * are reloaded so the switch shows the real state before the error appears.
 */
#include "screens/account/notification_settings_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/account/settings_parts.h"
#include "services/app_state.h"
#include "services/dev_log.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/spinner.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

// Tag for detached tasks and for the load and change failures logged below.
const QString kNotificationsLogger = QStringLiteral("NotificationSettingsSheet");
constexpr char32_t kBellIcon = 983082;
constexpr char32_t kBellActiveIcon = 983078;
constexpr char32_t kBellOffIcon = 983080;
constexpr char32_t kPermissionIcon = 983663;

using Permission = app::PushNotificationPermissionStatus;

// unsupported, and any value outside the listed cases, falls through to the unavailable text.
QString permissionLabel(const AppLocalizations& t, Permission permission) {
  switch (permission) {
    case Permission::authorized: return t.notificationsAllowed();
    case Permission::denied: return t.notificationsBlocked();
    case Permission::notDetermined: return t.notificationsAsk();
    case Permission::unsupported: break;
  }
  return t.aboutUnavailable();
}

QString permissionSubtitle(const AppLocalizations& t, Permission permission) {
  switch (permission) {
    case Permission::authorized: return t.notificationsPermissionEnabled();
    case Permission::denied: return t.notificationsPermissionDenied();
    case Permission::notDetermined: return t.notificationsPermissionWillAsk();
    case Permission::unsupported: break;
  }
  return t.notificationsPermissionUnsupported();
}

// An enabled setting always reads "on", whatever the permission; otherwise the permission explains
// why it is off.
QString switchSubtitle(const AppLocalizations& t, const app::PushNotificationSettings& settings) {
  if (settings.enabled()) return t.notificationsOn();
  switch (settings.permission) {
    case Permission::authorized: return t.notificationsOff();
    case Permission::denied: return t.notificationsOffPermissionBlocked();
    case Permission::notDetermined: return t.notificationsOffPermissionNotRequested();
    case Permission::unsupported: break;
  }
  return t.aboutUnavailable();
}

}  // namespace

NotificationSettingsSheet::NotificationSettingsSheet(std::shared_ptr<app::PushNotificationService> service,
                                                     QWidget* parent)
    : AccountSheetPanel({.initial = 0.48, .minimum = 0.36, .maximum = 0.82}, {.insets = {24, 0, 24, 40}}, parent),
      service_(std::move(service)),
      errorBanner_(new settings::Banner({.colour = ui::argb(settings::kDanger), .textColour = ui::argb(settings::kDanger)})),
      panel_(new settings::Panel(0xFFEEEEEE)),
      pushIcon_(new settings::IconBox(kBellOffIcon)),
      pushTitle_(new ui::Text),
      pushSubtitle_(new ui::Text),
      switch_(new settings::SettingsSwitch),
      switchSpinner_(new ui::Spinner(22, 2, ui::argb(settings::kAccent))),
      permissionTitle_(new ui::Text),
      permissionSubtitle_(new ui::Text),
      chip_(new settings::StatusChip) {
  setObjectName(QStringLiteral("notification_settings_sheet"));
  errorBanner_->setObjectName(QStringLiteral("notifications_error"));
  switch_->setObjectName(QStringLiteral("notifications_switch"));
  pushSubtitle_->setObjectName(QStringLiteral("notifications_push_subtitle"));
  permissionSubtitle_->setObjectName(QStringLiteral("notifications_permission_subtitle"));
  chip_->setObjectName(QStringLiteral("notifications_permission_chip"));

  // The header's title and subtitle are kept so render() can set their texts on each language
  // change.
  const settings::SheetHeader header = settings::sheetHeader(kBellIcon, true, true);
  title_ = header.title;
  subtitle_ = header.subtitle;
  list()->addWidget(header.widget);
  list()->addSpacing(24);
  // As on the help page, the wrapper is what render() hides, so its 16-pixel gap goes with the
  // banner.
  errorEntry_ = settings::spacedAbove(0, errorBanner_);
  errorEntry_->layout()->setContentsMargins(0, 0, 0, 16);
  list()->addWidget(errorEntry_);

  auto* spinner = new ui::Spinner(36, 4, ui::argb(settings::kAccent));
  loadingEntry_ = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loadingEntry_);
  loadingColumn->setContentsMargins(0, 32, 0, 32);
  loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
  list()->addWidget(loadingEntry_);

  // The switch and a small spinner share one slot, and render() shows exactly one of them.
  auto* trailing = new QWidget;
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  trailingRow->addWidget(switch_);
  trailingRow->addWidget(switchSpinner_);
  panel_->addRow(new settings::ListRow(pushIcon_, pushTitle_, pushSubtitle_, trailing));
  panel_->addRow(new settings::ListRow(new settings::IconBox(kPermissionIcon), permissionTitle_, permissionSubtitle_, chip_));
  list()->addWidget(panel_);

  // The switch's new value is handed to setEnabled(), which may refuse it and set the switch back.
  connect(switch_, &settings::SettingsSwitch::toggled, this,
          [this](bool wanted) { ui::detach(setEnabled(wanted), kNotificationsLogger); });
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &NotificationSettingsSheet::render);
  render();
  // Loading starts after the first render(), so the panel is hidden and the large spinner shows at
  // once.
  ui::detach(loadSettings(), kNotificationsLogger);
}

app::PushNotificationService& NotificationSettingsSheet::service() {
  // With no service passed in, one is created on first use and kept.
  if (!service_) service_ = std::make_shared<app::PushNotificationService>();
  return *service_;
}

QCoro::Task<void> NotificationSettingsSheet::loadSettings() {
  loading_ = true;
  // Starting a load clears any earlier error, so an old banner does not stay up over the spinner.
  error_.reset();
  render();
  ui::Mounted alive(this);
  try {
    const app::PushNotificationSettings loaded = co_await service().loadSettings();
    // If the sheet was destroyed during the await, none of its fields are touched.
    if (!alive) co_return;
    settings_ = loaded;
  } catch (const std::exception& failure) {
    if (!alive) co_return;
    app::devLog(kNotificationsLogger, QStringLiteral("[notifications] load failed: %1").arg(failure.what()));
    // settings_ keeps whatever it held before. On a first load it is empty, so only the banner
    // shows.
    error_ = l10n(this)->notificationsLoadFailed();
  }
  loading_ = false;
  render();
}

QCoro::Task<void> NotificationSettingsSheet::setEnabled(bool wanted) {
  // A second toggle during an update is ignored, and the spinner replaces the switch meanwhile.
  if (updating_) co_return;
  updating_ = true;
  error_.reset();
  render();
  // With no stored device secret, an empty string is sent.
  const QString deviceSecret = app::AppState::instance().deviceSecret.value_or(QString());
  ui::Mounted alive(this);
  std::optional<QString> failure;
  try {
    const app::PushNotificationSettings result = co_await service().setNotificationsEnabled(wanted, deviceSecret);
    if (!alive) co_return;
    settings_ = result;
    updating_ = false;
    // The call succeeded but notifications stayed off, for example with permission denied, so the
    // user is told why.
    if (wanted && !result.enabled()) error_ = l10n(this)->notificationsPermissionNotGranted();
    render();
    // Success returns here and skips the reload below.
    co_return;
  } catch (const app::PushNotificationException& refused) {
    failure = refused.message();
  } catch (const std::exception& other) {
    app::devLog(kNotificationsLogger, QStringLiteral("[notifications] change failed: %1").arg(other.what()));
    // An empty message marks a failure without its own text; it becomes the generic update failure
    // below.
    failure = QString();
  }
  if (!alive) co_return;
  // A refusal that carries an empty message also gets the generic text.
  if (failure->isEmpty()) failure = l10n(this)->notificationsUpdateFailed();
  try {
    // Settings are reloaded so the switch and permission rows show the device's real state after a
    // failed change.
    const app::PushNotificationSettings reloaded = co_await service().loadSettings();
    if (!alive) co_return;
    settings_ = reloaded;
  } catch (const std::exception& again) {
    // The switch comes back with the settings shown before, so the user may try again.
    app::devLog(kNotificationsLogger, QStringLiteral("[notifications] reload failed: %1").arg(again.what()));
    if (!alive) co_return;
  }
  // The error is set only after the reload, so it appears together with the restored switch.
  error_ = failure;
  updating_ = false;
  render();
}

void NotificationSettingsSheet::render() {
  const auto texts = l10n(this);
  title_->setText(texts->profileNotifications());
  subtitle_->setText(texts->notificationsSubtitle());
  errorEntry_->setVisible(error_.has_value());
  errorBanner_->setMessage(error_.value_or(QString()));
  loadingEntry_->setVisible(loading_);
  // The panel shows only when nothing is loading and some settings are known.
  panel_->setVisible(!loading_ && settings_.has_value());
  // Every row below needs loaded settings.
  if (!settings_) return;
  const QColor accent = ui::argb(settings::kAccent);
  const bool enabled = settings_->enabled();
  pushIcon_->setIcon(enabled ? kBellActiveIcon : kBellOffIcon);
  pushTitle_->setStyle({.color = ui::argb(settings::kTitle), .size = 15, .weight = 500});
  pushTitle_->setText(texts->notificationsPushTitle());
  pushSubtitle_->setStyle({.color = ui::argb(settings::kSecondary), .size = 12});
  pushSubtitle_->setText(switchSubtitle(*texts, *settings_));
  // The switch is set from the settings, not from the user's tap, so a refused change moves it
  // back.
  switch_->setOn(enabled);
  switch_->setVisible(!updating_);
  switchSpinner_->setVisible(updating_);
  permissionTitle_->setStyle({.color = ui::argb(settings::kTitle), .size = 15, .weight = 500});
  permissionTitle_->setText(texts->notificationsSystemPermissionTitle());
  permissionSubtitle_->setStyle({.color = ui::argb(settings::kSecondary), .size = 12});
  permissionSubtitle_->setText(permissionSubtitle(*texts, settings_->permission));
  // The chip is accent-coloured only while permission is authorized, and danger-coloured
  // otherwise.
  chip_->set(permissionLabel(*texts, settings_->permission),
             settings_->permission == Permission::authorized ? accent : ui::argb(settings::kDanger));
}

void NotificationSettingsSheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) render();
  AccountSheetPanel::changeEvent(event);
}

bool NotificationSettingsSheet::event(QEvent* event) {
  // l10n(this) depends on where the sheet sits, so the texts are read again after reparenting.
  if (event->type() == QEvent::ParentChange) render();
  return AccountSheetPanel::event(event);
}

}  // namespace quenvex::screens
