/*
 * Implements the sheet that lists the account's linked devices, shows the remaining unlinks, and
 * can unlink this device. The constructor builds every section once, renders the loading state and
 * starts load(). load() fetches the list, checks whether this device's secret maps to a listed
 * device id, and records the outcome. renderList() rebuilds the device rows, and render() decides
 * which sections are visible from loading_, loadError_, info_, unlinked_, unlinking_ and
 * unlinkError_. The unlink button leads through confirmUnlink() and its dialog into unlink(),
 * which calls the device service, switches a running VPN off and reloads.
 */
#include "screens/account/devices_sheet.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/account/settings_parts.h"
#include "services/app_state.h"
#include "services/dev_log.h"
#include "services/vpn_platform.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/snack_bars.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/tap_guard.h"

namespace quenvex::screens {

namespace {

const QString kDevicesLogger = QStringLiteral("DevicesSheet");
constexpr char32_t kDevicesHeaderIcon = 63144;
constexpr char32_t kNoDevicesIcon = 63143;
constexpr char32_t kUnlinksIcon = 63471;
constexpr char32_t kUnlinkIcon = 63577;
constexpr char32_t kUnlinkedIcon = 63029;
constexpr quint32 kUnlinkRed = 0xFFE5484D;
constexpr quint32 kLoadRed = 0xFFFF6B6B;
constexpr quint32 kUnlinkedGreen = 0xFF2BB673;

// Builds one row. The title is the parsed user-agent label, wrapped to at most two lines. The
// subtitle joins the OS line and the link-date line with a newline, each only when present. A
// device with linkedAt 0 and an empty OS line gets no subtitle at all.
QWidget* devicesRow(const app::DeviceInfo& device, const QString& linkedLine) {
  const app::ParsedDevice parsed = app::ParsedDevice::parse(device.userAgent);
  auto* title = new ui::Text(parsed.displayLabel(), {.color = ui::argb(settings::kTitle), .size = 14, .weight = 500});
  title->setObjectName(QStringLiteral("device_row_title"));
  title->setMaxLines(2);
  QStringList lines;
  if (!parsed.displayOsLine().isEmpty()) lines << parsed.displayOsLine();
  if (device.linkedAt > 0) lines << linkedLine;
  ui::Text* subtitle = nullptr;
  if (!lines.isEmpty()) {
    subtitle = new ui::Text(lines.join(QLatin1Char('\n')), {.color = ui::argb(settings::kSecondary), .size = 12});
  }
  auto* row = new settings::ListRow(new settings::IconBox(parsed.platformIcon()), title, subtitle, nullptr);
  row->setObjectName(QStringLiteral("device_row"));
  return row;
}

}  // namespace

// unlinked_ starts from the app-wide flag, and load() recomputes it once the list arrives.
DevicesSheet::DevicesSheet(QWidget* parent)
    : AccountSheetPanel({.initial = 0.6, .minimum = 0.4, .maximum = 0.92}, {.insets = {24, 0, 24, 40}}, parent),
      unlinked_(app::AppState::instance().currentDeviceUnlinked()),
      loadBanner_(new settings::Banner({.colour = ui::argb(kLoadRed), .textColour = ui::argb(kLoadRed)})),
      emptyText_(new ui::Text),
      card_(new settings::Panel(settings::kDivider)),
      unlinksIcon_(new ui::Icon(kUnlinksIcon, 14, ui::argb(settings::kSecondary))),
      unlinksLeft_(new ui::Text),
      unlinkBanner_(new settings::Banner({.colour = ui::argb(kLoadRed),
                                          .textColour = ui::argb(kUnlinkRed),
                                          .iconSize = 16,
                                          .gap = 8,
                                          .padding = QMargins(12, 12, 12, 12),
                                          .textSize = 12.5})),
      unlinkedBox_(new settings::Banner({.colour = ui::argb(kUnlinkedGreen),
                                         .textColour = ui::argb(0xFF1E8E57),
                                         .icon = kUnlinkedIcon,
                                         .gap = 8,
                                         .padding = QMargins(14, 12, 14, 12),
                                         .centred = true})),
      unlinkButton_(new ui::Button) {
  setObjectName(QStringLiteral("devices_sheet"));
  loadBanner_->setObjectName(QStringLiteral("devices_load_error"));
  card_->setObjectName(QStringLiteral("devices_card"));
  unlinksLeft_->setObjectName(QStringLiteral("devices_unlinks_left"));
  unlinkBanner_->setObjectName(QStringLiteral("devices_unlink_error"));
  unlinkedBox_->setObjectName(QStringLiteral("devices_unlinked"));
  unlinkButton_->setObjectName(QStringLiteral("devices_unlink_button"));
  unlinkButton_->setIcon(kUnlinkIcon);

  const settings::SheetHeader header = settings::sheetHeader(kDevicesHeaderIcon, true, true, settings::kSecondary);
  title_ = header.title;
  subtitle_ = header.subtitle;
  subtitle_->setObjectName(QStringLiteral("devices_subtitle"));
  list()->addWidget(header.widget);
  list()->addSpacing(24);

  loadingEntry_ = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loadingEntry_);
  loadingColumn->setContentsMargins(0, 40, 0, 40);
  loadingColumn->addWidget(new ui::Spinner(36, 4, ui::argb(settings::kAccent)), 0, Qt::AlignHCenter);
  list()->addWidget(loadingEntry_);
  list()->addWidget(loadBanner_);

  emptyEntry_ = new QWidget;
  auto* emptyColumn = new QVBoxLayout(emptyEntry_);
  emptyColumn->setContentsMargins(0, 40, 0, 40);
  emptyColumn->setSpacing(12);
  emptyColumn->addWidget(new ui::Icon(kNoDevicesIcon, 48, ui::argb(0xFFE0E0E0)), 0, Qt::AlignHCenter);
  emptyText_->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(emptyText_);
  list()->addWidget(emptyEntry_);
  list()->addWidget(card_);

  unlinkSection_ = new QWidget;
  auto* section = new QVBoxLayout(unlinkSection_);
  section->setContentsMargins(0, 20, 0, 0);
  section->setSpacing(0);
  auto* counter = new QHBoxLayout;
  counter->setSpacing(6);
  counter->addStretch(1);
  counter->addWidget(unlinksIcon_, 0, Qt::AlignVCenter);
  counter->addWidget(unlinksLeft_, 0, Qt::AlignVCenter);
  counter->addStretch(1);
  section->addLayout(counter);
  // The banner is wrapped with a 12-pixel gap above it; render() toggles the wrapper so that the
  // gap goes with the banner.
  unlinkErrorEntry_ = settings::spacedAbove(12, unlinkBanner_);
  section->addWidget(unlinkErrorEntry_);
  section->addSpacing(12);
  section->addWidget(unlinkedBox_);
  section->addWidget(unlinkButton_);
  list()->addWidget(unlinkSection_);

  connect(unlinkButton_, &QAbstractButton::clicked, this,
          ui::guarded(this, [this] { ui::detach(confirmUnlink(), kDevicesLogger); }));
  // Any environment change reruns render(), which restyles and relabels everything shown.
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &DevicesSheet::render);
  // loading_ starts true, so this first render() shows only the header and the spinner until
  // load() finishes.
  render();
  ui::detach(load(), kDevicesLogger);
}

// Created on first use and then reused; tasks hold their own copies of the pointer.
std::shared_ptr<app::DeviceService> DevicesSheet::devices() {
  if (!devices_) devices_ = std::make_shared<app::DeviceService>();
  return devices_;
}

std::shared_ptr<app::VpnPlatform> DevicesSheet::vpn() {
  if (!vpn_) vpn_ = std::make_shared<app::VpnPlatform>();
  return vpn_;
}

// Converts seconds since the epoch to the local calendar date. For example, 0 gives 1970-01-01 in
// UTC, but 1969-12-31 in zones west of UTC.
QString DevicesSheet::linkDate(qint64 linkedAtSeconds) {
  return QDateTime::fromSecsSinceEpoch(linkedAtSeconds).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QCoro::Task<void> DevicesSheet::load() {
  ui::Mounted alive(this);
  try {
    app::DevicesInfo loaded = co_await devices()->fetchDevices();
    std::optional<bool> listed;
    // listed stays empty when no secret is stored or it is empty. An empty listed does not count
    // as unlinked.
    const std::optional<QString> secret = app::AppState::instance().deviceSecret;
    if (secret && !secret->isEmpty()) {
      const QString id = co_await app::DeviceService::deviceIdForSecret(*secret);
      listed = std::any_of(loaded.devices.begin(), loaded.devices.end(),
                           [&id](const app::DeviceInfo& device) { return device.deviceId == id; });
    }
    // The result is the app flag or an explicit miss in the list. For example, with the flag
    // false: listed true gives false, listed empty gives false, and listed false gives true.
    const bool unlinked = app::AppState::instance().currentDeviceUnlinked() || listed == false;
    // The app-wide flag is written before the alive check, so it is recorded even if the sheet has
    // closed.
    if (listed == false) app::AppState::instance().setCurrentDeviceUnlinked(true);
    if (!alive) co_return;
    info_ = std::move(loaded);
    unlinked_ = unlinked;
    loading_ = false;
  } catch (const app::DeviceServiceException& failure) {
    if (!alive) co_return;
    loadError_ = failure.message();
    loading_ = false;
  } catch (const app::UnlinkLimitException& failure) {
    if (!alive) co_return;
    loadError_ = failure.message();
    loading_ = false;
  } catch (const std::exception& failure) {
    app::devLog(kDevicesLogger, QStringLiteral("[devices] load failed: %1").arg(failure.what()));
    if (!alive) co_return;
    loadError_ = l10n(this)->devicesLoadFailed();
    loading_ = false;
  }
  // Reached after success and after each handled error while the sheet is alive. After an error,
  // info_ keeps whatever it held before.
  renderList();
  render();
}

QCoro::Task<void> DevicesSheet::confirmUnlink() {
  // Needs a loaded list and no unlink in progress. The dialog body is built from the remaining
  // unlinks and the device maximum.
  if (!info_ || unlinking_) co_return;
  const auto texts = l10n(this);
  const qint64 remaining = info_->unlinksRemaining();
  QWidget* dialog = settings::confirmDialog(
      QStringLiteral("devices_unlink_dialog"), texts->devicesUnlinkConfirmTitle(),
      texts->devicesUnlinkConfirmBody(remaining, info_->maxDevices), texts->cancel(),
      texts->devicesUnlinkConfirmAction(), ui::argb(kUnlinkRed), settings::ConfirmLook::textButton);
  ui::Mounted alive(this);
  const bool confirmed = co_await settings::askToConfirm(this, dialog);
  // Nothing happens if the sheet was destroyed while the dialog was open, or if the user declined.
  if (!alive || !confirmed) co_return;
  co_await unlink();
}

QCoro::Task<void> DevicesSheet::unlink() {
  // Guards against a second unlink while one is already running.
  if (unlinking_) co_return;
  unlinking_ = true;
  unlinkError_.reset();
  render();
  ui::Mounted alive(this);
  // Held here, not only by the sheet: a sheet closed meanwhile must not end
  // the unlink halfway (the service marks the device unlinked) nor leave the
  // tunnel running on the given-up link.
  const std::shared_ptr<app::DeviceService> devices = this->devices();
  const std::shared_ptr<app::VpnPlatform> vpn = this->vpn();
  bool limitReached = false;  // else another failure; success returns from the try
  try {
    co_await devices->unlinkCurrentDevice();
    // The tunnel runs on the credential of the link just given up.
    try {
      // VPN errors are only logged. The unlink itself has already succeeded and is still reported
      // as a success.
      const app::VpnConnectionState state = co_await vpn->status();
      // toggle() flips the state, so it is called only when the tunnel is not already
      // disconnected.
      if (state != app::VpnConnectionState::disconnected) co_await vpn->toggle();
    } catch (const std::exception& failure) {
      app::devLog(kDevicesLogger, QStringLiteral("[devices] VPN off after unlink failed: %1").arg(failure.what()));
    }
    if (!alive) co_return;
    unlinked_ = true;
    // The snack bar is shown only when one is found for this sheet.
    if (ui::SnackBars* snackBars = ui::SnackBars::of(this)) snackBars->show({.text = l10n(this)->devicesUnlinkSuccess()});
    unlinking_ = false;
    render();
    // Reloads to refresh the list and the counters; load() makes its own alive check.
    co_await load();
    co_return;
  } catch (const app::UnlinkLimitException&) {
    limitReached = true;
  } catch (const std::exception& other) {
    app::devLog(kDevicesLogger, QStringLiteral("[devices] unlink failed: %1").arg(other.what()));
  }
  if (!alive) co_return;
  // The limit gets its own message; every other failure gets the generic unlink message.
  unlinkError_ = limitReached ? l10n(this)->devicesUnlinkLimitReached() : l10n(this)->devicesUnlinkFailed();
  unlinking_ = false;
  render();
}

void DevicesSheet::renderList() {
  // Cleared first, so a reload never duplicates rows. With no list loaded, the card stays empty.
  card_->clearRows();
  if (!info_) return;
  const auto texts = l10n(this);
  for (const app::DeviceInfo& device : info_->devices) {
    // Row texts are localized when the row is built, which is why a language change calls
    // renderList() again.
    card_->addRow(devicesRow(device, texts->devicesLinkedDate(linkDate(device.linkedAt))));
  }
}

void DevicesSheet::render() {
  const auto texts = l10n(this);
  title_->setText(texts->devicesTitle());
  subtitle_->setText(info_ ? texts->devicesCountUsed(info_->count, info_->maxDevices) : QString(texts->devicesSubtitle()));
  const bool hasDevices = info_ && !info_->devices.empty();
  // Exactly one state shows below the header. Loading shows the spinner, an error shows the
  // banner, an empty list shows the empty entry, and a non-empty list shows the card with the
  // unlink section.
  loadingEntry_->setVisible(loading_);
  loadBanner_->setVisible(!loading_ && loadError_.has_value());
  loadBanner_->setMessage(loadError_.value_or(QString()));
  emptyEntry_->setVisible(!loading_ && !loadError_ && !hasDevices);
  emptyText_->setStyle({.color = ui::argb(settings::kSecondary), .size = 15, .weight = 500});
  emptyText_->setText(texts->devicesEmpty());
  card_->setVisible(!loading_ && !loadError_ && hasDevices);
  unlinkSection_->setVisible(!loading_ && !loadError_ && hasDevices);
  // The counter and button need the loaded list; until then they keep their last state and stay
  // hidden.
  if (!info_) return;
  const qint64 remaining = info_->unlinksRemaining();
  // With zero or fewer unlinks left, the counter turns red.
  const QColor counterColour = remaining <= 0 ? ui::argb(kUnlinkRed) : ui::argb(settings::kSecondary);
  unlinksIcon_->setColor(counterColour);
  unlinksLeft_->setStyle({.color = counterColour, .size = 12.5, .weight = 500});
  unlinksLeft_->setText(texts->devicesUnlinksLeft(remaining));
  unlinkErrorEntry_->setVisible(unlinkError_.has_value());
  unlinkBanner_->setMessage(unlinkError_.value_or(QString()));
  // The unlinked notice and the unlink button are never shown together.
  unlinkedBox_->setVisible(unlinked_);
  unlinkedBox_->setMessage(texts->devicesUnlinkSuccess());
  unlinkButton_->setVisible(!unlinked_);
  ui::ButtonStyle button;
  button.foreground = ui::argb(kUnlinkRed);
  button.disabledForeground = ui::withOpacity(ui::argb(kUnlinkRed), 0.38);
  button.border = ui::Border{ui::withOpacity(ui::argb(kUnlinkRed), 0.40), 1};
  button.radius = 14;
  button.height = 50;
  button.fullWidth = true;
  button.label = {.size = 14, .weight = 600};
  button.spinnerStroke = 2;
  unlinkButton_->setButtonStyle(button);
  unlinkButton_->setText(texts->devicesUnlinkButton());
  unlinkButton_->setLoading(unlinking_);
  // The button is enabled only when at least one unlink remains and none is running. With
  // remaining at 0 it is disabled.
  unlinkButton_->setEnabled(remaining > 0 && !unlinking_);
}

void DevicesSheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // Rows are rebuilt so their localized link-date lines follow the new language.
    renderList();
    render();
  }
  AccountSheetPanel::changeEvent(event);
}

bool DevicesSheet::event(QEvent* event) {
  // Rendered again when reparented, which refreshes all texts and visibility.
  if (event->type() == QEvent::ParentChange) render();
  return AccountSheetPanel::event(event);
}

}  // namespace quenvex::screens
