/*
 * Builds the account hub sheet: an avatar, the signed-in name and email, a menu card whose rows
 * each open another sheet or the help page, and two danger-styled buttons for sign-out and
 * deletion. The constructor lays everything out, wires each row, then starts loadAccount after the
 * first frame. That fetch alone decides whether the Tweaks row, hidden from the start, is shown.
 * retranslate refills every text from the current locale and token, at construction and on every
 * show. Sign-out clears the stored token and the in-memory one, then replaces the whole navigator
 * stack with the sign-in page.
 */
#include "screens/account/profile_sheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "l10n/app_locale_scope.h"
#include "screens/account/about_sheet.h"
#include "screens/account/account_sheet_parts.h"
#include "screens/account/delete_account_sheet.h"
#include "screens/account/devices_sheet.h"
#include "screens/account/help_support_page.h"
#include "screens/account/language_sheet.h"
#include "screens/account/notification_settings_sheet.h"
#include "screens/account/security_sheet.h"
#include "screens/account/tweaks_sheet.h"
#include "screens/auth/auth_page.h"
#include "services/account_service.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/dev_log.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/style.h"
#include "ui/tap_guard.h"

namespace quenvex::screens {

namespace {

// Source name handed to ui::detach and app::devLog for this sheet's tasks and log lines.
const QString kProfileLogger = QStringLiteral("ProfileSheet");
constexpr char32_t kPersonIcon = 0xE491;
constexpr char32_t kDevicesIcon = 0xF6A8;
constexpr char32_t kSecurityIcon = 0xF013E;
constexpr char32_t kNotificationsIcon = 0xF002A;
constexpr char32_t kLanguageIcon = 0xF83F;
constexpr char32_t kHelpIcon = 0xF7E4;
constexpr char32_t kTweaksIcon = 0xF0258;
constexpr char32_t kAboutIcon = 0xF815;
constexpr char32_t kSignOutIcon = 0xF88B;
constexpr char32_t kProfileDeleteIcon = 0xF695;

using namespace account_look;

// An 80-pixel accent-gradient circle with an accent shadow and a white person glyph centred in it;
// it shows no picture of the user.
QWidget* makeAvatar() {
  auto* avatar = new ui::DecoratedBox;
  avatar->setObjectName(QStringLiteral("profile_avatar"));
  avatar->setCircle(true);
  avatar->setGradient({ui::argb(kAccent), ui::argb(kAccentEnd)});
  avatar->setShadow(ui::BoxShadow{ui::withOpacity(ui::argb(kAccent), 0.30), QPointF(0, 6), 20});
  avatar->setFixedSize(80, 80);
  auto* box = new QHBoxLayout(avatar);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(new ui::Icon(kPersonIcon, 44, Qt::white), 0, Qt::AlignCenter);
  return avatar;
}

// Shared look of the sign-out and delete buttons: danger-coloured text, full width, 54 high. Only
// `outlined` adds a border at 40% of the danger colour, so sign-out gets one and delete does not.
ui::ButtonStyle dangerOutline(bool outlined) {
  ui::ButtonStyle style;
  style.foreground = ui::argb(kDanger);
  style.label = {.size = 15, .weight = 600};
  style.iconSize = 18;
  style.radius = 16;
  style.height = 54;
  style.fullWidth = true;
  if (outlined) style.border = ui::Border{ui::withOpacity(ui::argb(kDanger), 0.40), 1};
  return style;
}

}  // namespace

ProfileSheet::ProfileSheet(QWidget* parent)
    : AccountSheetPanel({.initial = 0.72, .minimum = 0.5, .maximum = 0.92},
                        {.insets = QMargins(24, 0, 24, 40), .belowHandle = 24, .maxWidth = 560}, parent),
      name_(new ui::Text),
      email_(new ui::Text),
      menu_(new MenuCard),
      signOut_(new ui::Button),
      delete_(new ui::Button) {
  setObjectName(QStringLiteral("profile_sheet"));
  name_->setObjectName(QStringLiteral("profile_name"));
  name_->setAlignment(Qt::AlignHCenter);
  name_->setStyle({.color = ui::argb(kTitle), .size = 22, .weight = 700});
  email_->setObjectName(QStringLiteral("profile_email"));
  email_->setAlignment(Qt::AlignHCenter);
  email_->setStyle({.color = ui::argb(kGrey), .size = 14});
  // An address reads left to right inside a mirrored sheet too.
  email_->setReadingDirection(Qt::LeftToRight);

  devicesRow_ = addMenuRow(kDevicesIcon, QStringLiteral("profile_devices_row"));
  securityRow_ = addMenuRow(kSecurityIcon, QStringLiteral("profile_security_row"));
  notificationsRow_ = addMenuRow(kNotificationsIcon, QStringLiteral("profile_notifications_row"));
  languageRow_ = addMenuRow(kLanguageIcon, QStringLiteral("profile_language_row"));
  helpRow_ = addMenuRow(kHelpIcon, QStringLiteral("profile_help_row"));
  tweaksRow_ = addMenuRow(kTweaksIcon, QStringLiteral("profile_tweaks_row"));
  aboutRow_ = addMenuRow(kAboutIcon, QStringLiteral("profile_about_row"));
  // Hidden until loadAccount learns the account is a test user; if that fetch fails it stays
  // hidden.
  tweaksRow_->hide();

  signOut_->setObjectName(QStringLiteral("profile_sign_out"));
  signOut_->setButtonStyle(dangerOutline(true));
  signOut_->setIcon(kSignOutIcon);
  // Tab focus only, so a mouse press on the button does not move keyboard focus to it.
  signOut_->setFocusPolicy(Qt::TabFocus);
  delete_->setObjectName(QStringLiteral("profile_delete_account"));
  delete_->setButtonStyle(dangerOutline(false));
  delete_->setIcon(kProfileDeleteIcon);
  delete_->setFocusPolicy(Qt::TabFocus);

  list()->addWidget(makeAvatar(), 0, Qt::AlignHCenter);
  list()->addSpacing(14);
  list()->addWidget(name_);
  list()->addSpacing(4);
  list()->addWidget(email_);
  list()->addSpacing(12);
  list()->addSpacing(28);
  list()->addWidget(menu_);
  list()->addSpacing(16);
  list()->addWidget(signOut_);
  list()->addSpacing(10);
  list()->addWidget(delete_);

  // Each row hands a freshly built sheet to openSheet, which deletes it unshown when this sheet is
  // not the top route, so clicks while another sheet is above open nothing.
  connect(devicesRow_, &QAbstractButton::clicked, this, ui::guarded(this, [this] { openSheet(new DevicesSheet); }));
  connect(securityRow_, &QAbstractButton::clicked, this, ui::guarded(this, [this] { openSheet(new SecuritySheet); }));
  connect(notificationsRow_, &QAbstractButton::clicked, this,
          ui::guarded(this, [this] { openSheet(new NotificationSettingsSheet); }));
  connect(languageRow_, &QAbstractButton::clicked, this, ui::guarded(this, [this] { openSheet(new LanguageSheet); }));
  connect(helpRow_, &QAbstractButton::clicked, this, ui::guarded(this, [this] { openHelp(); }));
  connect(tweaksRow_, &QAbstractButton::clicked, this, ui::guarded(this, [this] { openSheet(new TweaksSheet); }));
  connect(aboutRow_, &QAbstractButton::clicked, this, ui::guarded(this, [this] { openSheet(new AboutSheet); }));
  // Sign-out runs as a detached task tagged with kProfileLogger; the click handler returns at
  // once.
  connect(signOut_, &QAbstractButton::clicked, this,
          ui::guarded(this, [this] { ui::detach(signOut(), kProfileLogger); }));
  connect(delete_, &QAbstractButton::clicked, this,
          ui::guarded(this, [this] { openSheet(new DeleteAccountSheet); }));

  // Texts are set before the first show as well; showEvent sets them again.
  retranslate();
  // The account fetch starts only once the sheet has drawn its first frame; until it answers, the
  // Tweaks row stays hidden.
  ui::afterFirstFrame(this, [this] { ui::detach(loadAccount(), kProfileLogger); });
}

// Rows join the card in call order, which is the order seen on screen.
MenuRow* ProfileSheet::addMenuRow(char32_t icon, const QString& key) {
  auto* row = new MenuRow(icon, key);
  menu_->addRow(row);
  return row;
}

// Runs at construction and on each show, so a changed locale or a new token's claims appear the
// next time the sheet opens.
void ProfileSheet::retranslate() {
  const auto texts = l10n(this);
  // The token's claims, read afresh each time.
  name_->setText(app::AuthService::currentUserDisplayName().value_or(texts->profileAccount()));
  // A missing email leaves the line empty, where a missing name falls back to the localized
  // account label.
  email_->setText(app::AuthService::currentUserEmail().value_or(QString()));
  devicesRow_->setTitle(texts->profileDevices());
  securityRow_->setTitle(texts->profileSecurityPrivacy());
  notificationsRow_->setTitle(texts->profileNotifications());
  languageRow_->setTitle(texts->language());
  // The detail is LanguageSheet's label for the locale AppLocaleScope reports for this widget.
  languageRow_->setDetail(LanguageSheet::localeLabel(*texts, AppLocaleScope::of(this).locale()));
  helpRow_->setTitle(texts->profileHelpSupport());
  tweaksRow_->setTitle(texts->profileTweaks());
  aboutRow_->setTitle(texts->profileAbout());
  signOut_->setText(texts->profileSignOut());
  delete_->setText(texts->profileDeleteAccount());
}

// Texts refresh before the base class handles the show, so the sheet appears with them already
// current.
void ProfileSheet::showEvent(QShowEvent* event) {
  retranslate();
  AccountSheetPanel::showEvent(event);
}

// Handles `sheet` in both branches: shown over this one when this is the top route, otherwise
// scheduled for deletion without ever being shown.
void ProfileSheet::openSheet(QWidget* sheet) {
  if (!ui::isTopRoute(this)) {
    sheet->deleteLater();
    return;
  }
  // The profile sheet stays open underneath; nothing waits for the result.
  ui::detach(ui::showSheet(this, sheet), kProfileLogger);
}

// With no navigator above this widget the click does nothing.
void ProfileSheet::openHelp() {
  // A full page above the sheet, on the window's navigator; Back returns to the sheet.
  if (auto* navigator = ui::Navigator::of(this)) ui::detach(navigator->push(new HelpSupportPage), kProfileLogger);
}

// Fetches the account record once. `alive` guards the widget access after the await: if the sheet
// was destroyed meanwhile, the result is dropped.
QCoro::Task<void> ProfileSheet::loadAccount() {
  ui::Mounted alive(this);
  try {
    app::AccountService account;
    const app::AccountInfo me = co_await account.fetchMe();
    if (!alive) co_return;
    testAccount_ = me.isTestUser;
    tweaksRow_->setVisible(testAccount_);
    // Repaints the card, since its set of visible rows may have changed.
    menu_->update();
  } catch (const std::exception& error) {
    // Without the record the menu simply has no Tweaks row.
    app::devLog(kProfileLogger, QStringLiteral("[account] not loaded: %1").arg(QString::fromUtf8(error.what())));
  }
}

// The navigator is held as a QPointer taken before the await, since this sheet may be gone by
// then; if the navigator itself is destroyed meanwhile, the task ends after the token reset.
QCoro::Task<void> ProfileSheet::signOut() {
  QPointer<ui::Navigator> navigator = ui::Navigator::of(this);
  // Signing out ends the session whatever the keyring answers: the service
  // marks a token it could not delete as void, so it is never loaded again.
  try {
    app::AuthService auth;
    co_await auth.clearToken();
  } catch (const std::exception& error) {
    app::devLog(kProfileLogger,
                QStringLiteral("[signout] stored token not cleared: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
  }
  // Runs whether or not clearToken threw, so the in-memory session ends in every case.
  app::AppState::instance().authToken.reset();
  if (!navigator) co_return;
  // Replaces every route, this sheet included, with the sign-in page, so Back cannot return into
  // the signed-out account.
  ui::detach(navigator->pushAndRemoveAll(new AuthPage), kProfileLogger);
}

}  // namespace quenvex::screens
