/*
 * Builds the Security & Privacy sheet and keeps its two-factor row in step with the server.
 * loadStatus marks loading, awaits the status, then stores either the answer or an error message.
 * render alone maps loading_, enabled_ and error_ onto the banner, the row's subtitle and its
 * trailing spinner or On chip. Clicks on the two-factor row are ignored while loading, and the
 * status is fetched again after the two-factor sheet closes. Both child sheets get the shared
 * service from service().
 */
#include "screens/account/security_sheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/account/account_sheet_parts.h"
#include "screens/account/change_password_sheet.h"
#include "screens/account/two_factor_sheet.h"
#include "services/dev_log.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/tap_guard.h"

namespace quenvex::screens {

namespace {

const QString kSecurityLogger = QStringLiteral("SecuritySheet");
constexpr char32_t kSecurityShieldIcon = 0xF379;
constexpr char32_t kAuthenticatorIcon = 0xF00CA;
constexpr char32_t kPasswordKeyIcon = 0xF0343;
constexpr char32_t kSecurityErrorIcon = 0xF712;

}  // namespace

using namespace account_look;

SecuritySheet::SecuritySheet(QWidget* parent)
    : AccountSheetPanel({.initial = 0.55, .minimum = 0.4, .maximum = 0.92},
                        {.insets = QMargins(24, 0, 24, 40), .belowHandle = 20}, parent),
      header_(new SheetHeader(kSecurityShieldIcon, 24)),
      banner_(nullptr),
      bannerText_(new ui::Text),
      twoFactorRow_(new MenuRow(kAuthenticatorIcon, QStringLiteral("security_two_factor_row"))),
      passwordRow_(new MenuRow(kPasswordKeyIcon, QStringLiteral("security_change_password_row"))),
      rowSpinner_(new ui::Spinner(16, 2, ui::argb(kAccent))),
      onChip_(makeStatusChip(QString(), QStringLiteral("security_on_chip"))),
      onChipText_(onChip_->findChild<ui::Text*>()) {
  setObjectName(QStringLiteral("security_sheet"));
  // The chip joins the authenticator row only once two-factor is known to be
  // on; until then the sheet owns it, hidden, so it goes with the sheet.
  onChip_->setParent(this);
  onChip_->hide();

  auto* banner = new ui::DecoratedBox;
  banner->setObjectName(QStringLiteral("security_error_banner"));
  banner->setFill(ui::withOpacity(ui::argb(kErrorRed), 0.08));
  banner->setBorder(ui::Border{ui::withOpacity(ui::argb(kErrorRed), 0.20), 1});
  banner->setCorners(ui::Corners::all(12));
  auto* bannerRow = new QHBoxLayout(banner);
  bannerRow->setContentsMargins(14, 14, 14, 14);
  bannerRow->setSpacing(10);
  bannerRow->addWidget(new ui::Icon(kSecurityErrorIcon, 18, ui::argb(kErrorRed)), 0, Qt::AlignVCenter);
  bannerText_->setObjectName(QStringLiteral("security_error_text"));
  bannerText_->setStyle({.color = ui::argb(kErrorRed), .size = 13, .weight = 600});
  bannerRow->addWidget(bannerText_, 1);
  // The banner sits in a wrapper with a 16-pixel bottom margin, so hiding the wrapper also removes
  // the gap above the card.
  banner_ = new QWidget;
  auto* bannerBlock = new QVBoxLayout(banner_);
  bannerBlock->setContentsMargins(0, 0, 0, 16);
  bannerBlock->addWidget(banner);

  auto* card = new MenuCard;
  card->addRow(twoFactorRow_);
  card->addRow(passwordRow_);

  list()->addWidget(header_);
  list()->addSpacing(24);
  list()->addWidget(banner_);
  list()->addWidget(card);

  connect(twoFactorRow_, &QAbstractButton::clicked, this, [this] {
    if (loading_) return;  // the row does not react until the status is known
    ui::detach(openTwoFactor(), kSecurityLogger);
  });
  connect(passwordRow_, &QAbstractButton::clicked, this,
          [this] { ui::detach(openChangePassword(), kSecurityLogger); });

  retranslate();
  // The status fetch starts right away; retranslate has already rendered the loading state.
  ui::detach(loadStatus(), kSecurityLogger);
}

// Created on first use and then reused, so every request and child sheet shares one instance.
std::shared_ptr<app::SecurityService> SecuritySheet::service() {
  if (!service_) service_ = std::make_shared<app::SecurityService>();
  return service_;
}

void SecuritySheet::retranslate() {
  const auto texts = l10n(this);
  header_->setTexts(texts->profileSecurityPrivacy(), texts->securitySubtitle());
  twoFactorRow_->setTitle(texts->twoFactorTitle());
  passwordRow_->setTitle(texts->changePasswordTitle());
  passwordRow_->setSubtitle(texts->securityChangePasswordSubtitle());
  onChipText_->setText(texts->securityOn());
  render();
}

// The row has three states: loading (spinner, plain cursor), on (On chip, pointing cursor), and
// otherwise no trailing widget. An enabled_ still unknown after a failed first load counts as off.
void SecuritySheet::render() {
  const auto texts = l10n(this);
  banner_->setVisible(error_.has_value());
  bannerText_->setText(error_.value_or(QString()));
  if (loading_) {
    twoFactorRow_->setSubtitle(texts->securityCheckingStatus());
    twoFactorRow_->setTrailing(rowSpinner_);
    twoFactorRow_->setCursor(Qt::ArrowCursor);
  } else if (enabled_.value_or(false)) {
    twoFactorRow_->setSubtitle(texts->securityTwoFactorEnabledManage());
    twoFactorRow_->setTrailing(onChip_);
    twoFactorRow_->setCursor(Qt::PointingHandCursor);
  } else {
    twoFactorRow_->setSubtitle(texts->securityTwoFactorOffProtect());
    twoFactorRow_->setTrailing(nullptr);
    twoFactorRow_->setCursor(Qt::PointingHandCursor);
  }
  rowSpinner_->setVisible(loading_);
  onChip_->setVisible(!loading_ && enabled_.value_or(false));
}

QCoro::Task<void> SecuritySheet::loadStatus() {
  loading_ = true;
  error_.reset();
  render();
  ui::Mounted alive(this);
  const std::shared_ptr<app::SecurityService> security = service();
  // The outcome is kept in locals, so nothing touches the widget until `alive` has been checked
  // after the await.
  std::optional<bool> answer;
  std::optional<QString> failure;
  try {
    answer = co_await security->twoFactorStatus();
  } catch (const app::SecurityServiceException& error) {
    // A service error's own message is shown as it stands, unless it is empty.
    failure = error.message();
  } catch (const std::exception& error) {
    app::devLog(kSecurityLogger, QStringLiteral("[2fa] status failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    // An empty message marks an unexpected error; below, it becomes the localized generic load
    // failure.
    failure = QString();
  }
  if (!alive) co_return;
  // A failed reload keeps the last known status instead of clearing it.
  if (answer) enabled_ = *answer;
  if (failure) error_ = failure->isEmpty() ? l10n(this)->securityLoad2faFailed() : *failure;
  loading_ = false;
  render();
}

// Opens nothing when another sheet lies above. It passes the last known status (false while
// unknown), waits for the two-factor sheet to close, then reloads the status if this sheet still
// exists.
QCoro::Task<void> SecuritySheet::openTwoFactor() {
  if (!ui::isTopRoute(this)) co_return;
  ui::Mounted alive(this);
  co_await ui::showSheet(this, new TwoFactorSheet(enabled_.value_or(false), service()));
  if (!alive) co_return;
  co_await loadStatus();
}

// Uses the same top-route check. Nothing reloads afterwards, since the shown status is two-factor
// only.
QCoro::Task<void> SecuritySheet::openChangePassword() {
  if (!ui::isTopRoute(this)) co_return;
  co_await ui::showSheet(this, new ChangePasswordSheet(service()));
}

}  // namespace quenvex::screens
