/*
 * Builds the developer tweaks sheet: a column of action buttons, the carrier override control and
 * a server-groups block that can be shown or hidden. All visible state comes from a few flags that
 * render() applies. retranslate() sets the texts and then calls render(), and it runs at
 * construction, on environment and language changes and on reparenting. Each button starts a
 * coroutine that the detach helper runs with this sheet's logger. A coroutine sets its busy flag,
 * renders, awaits a service and then checks the Mounted guard before touching the sheet again.
 * Server groups load once, moving from notStarted to pending to finished.
 */
#include "screens/account/tweaks_sheet.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include "l10n/app_locale_scope.h"
#include "l10n/l10n.h"
#include "screens/account/language_sheet.h"
#include "screens/account/settings_parts.h"
#include "screens/account/tweaks_parts.h"
#include "screens/start/lock_screen.h"
#include "screens/start/startup_gate.h"
#include "services/app_locale_controller.h"
#include "services/dev_log.h"
#include "services/intro_service.h"
#include "services/tweaks_service.h"
#include "services/vpn_platform.h"
#include "services/vpn_session_notification_service.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/snack_bars.h"
#include "ui/style.h"
#include "ui/tap_guard.h"

namespace quenvex::screens {

namespace {

// Tag for the detach helper's failures and for devLog lines.
const QString kTweaksLogger = QStringLiteral("TweaksSheet");
constexpr char32_t kTweaksHeaderIcon = 983640;
constexpr char32_t kFirstTimeUseIcon = 983302;
constexpr char32_t kUnlinkCounterIcon = 63472;
constexpr char32_t kIntroPagesIcon = 983445;
constexpr char32_t kTestLanguageIcon = 63551;
constexpr char32_t kServerGroupsIcon = 63169;
constexpr char32_t kTestNotificationIcon = 983078;

// Valid JSON laid out again at an indent of two spaces, its members in
// their own order (a decoded QJsonObject would sort them) and its strings
// and numbers as written.
QString reindentJson(const QString& json) {
  // Walks the text one character at a time. Outside strings it drops whitespace and inserts a
  // newline plus two spaces per depth after an opener and after a comma, and before a closer.
  // Inside strings it copies everything as is. For example, {"a":[1,2],"b":{}} becomes {\n  "a":
  // [\n    1,\n    2\n  ],\n  "b": {}\n}. It expects valid JSON, which prettyJson checks first.
  QString out;
  int depth = 0;
  bool inString = false;
  const auto newline = [&out, &depth] { out += QLatin1Char('\n') + QString(2 * depth, QLatin1Char(' ')); };
  const auto nextSignificant = [&json](qsizetype from) {
    while (from < json.size() && json.at(from).isSpace()) ++from;
    return from < json.size() ? json.at(from) : QChar();
  };
  for (qsizetype i = 0; i < json.size(); ++i) {
    const QChar c = json.at(i);
    if (inString) {
      out += c;
      // The character after a backslash is copied along with it, so an escaped quote does not end
      // the string.
      if (c == QLatin1Char('\\') && i + 1 < json.size()) {
        out += json.at(++i);
      } else if (c == QLatin1Char('"')) {
        inString = false;
      }
      continue;
    }
    if (c.isSpace()) continue;
    if (c == QLatin1Char('"')) {
      inString = true;
      out += c;
    } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
      out += c;
      const QChar close = c == QLatin1Char('{') ? QLatin1Char('}') : QLatin1Char(']');
      // Empty containers stay on one line as {} or []. The loop skips only the whitespace up to
      // the closer that nextSignificant already found.
      if (nextSignificant(i + 1) == close) {
        out += close;
        while (json.at(++i) != close) {
        }
        continue;
      }
      ++depth;
      newline();
    } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
      --depth;
      newline();
      out += c;
    } else if (c == QLatin1Char(',')) {
      out += c;
      newline();
    } else if (c == QLatin1Char(':')) {
      out += QStringLiteral(": ");
    } else {
      // Numbers, true, false and null are copied character by character, exactly as written.
      out += c;
    }
  }
  return out;
}

}  // namespace

// The sheet opens at 58 % of the height, between 42 % and 90 %. The override starts from
// AppState's value as it is at construction.
TweaksSheet::TweaksSheet(Services services, QWidget* parent)
    : AccountSheetPanel({.initial = 0.58, .minimum = 0.42, .maximum = 0.90}, {.insets = {24, 0, 24, 40}}, parent),
      services_(std::move(services)),
      carrierOverride_(app::AppState::instance().vlessCarrierOverride),
      firstTimeUse_(makeTweakButton(QStringLiteral("tweak_first_time_use"), kFirstTimeUseIcon, ui::argb(settings::kDanger))),
      resetUnlinks_(makeTweakButton(QStringLiteral("tweak_reset_unlinks"), kUnlinkCounterIcon, ui::argb(settings::kDanger))),
      resetIntro_(makeTweakButton(QStringLiteral("tweak_reset_intro"), kIntroPagesIcon, ui::argb(settings::kAccent))),
      testLanguage_(makeTweakButton(QStringLiteral("tweak_test_language"), kTestLanguageIcon, ui::argb(settings::kAccent))),
      toggleGroups_(makeTweakButton(QStringLiteral("tweak_server_groups_toggle"), kServerGroupsIcon,
                                    ui::argb(settings::kAccent))),
      testNotification_(makeTweakButton(QStringLiteral("tweak_test_notification"), kTestNotificationIcon,
                                        ui::argb(settings::kAccent))),
      carrier_(new CarrierOverrideControl),
      groupsBlock_(new ServerGroupsBlock([this](const QString& text) { copyServerGroups(text); })) {
  setObjectName(QStringLiteral("tweaks_sheet"));
  // Any service left unset in services_ gets its own default instance, so later calls can use the
  // pointers without null checks.
  if (!services_.tweaks) services_.tweaks = std::make_shared<app::TweaksService>();
  if (!services_.intro) services_.intro = std::make_shared<app::IntroService>();
  if (!services_.vpn) services_.vpn = std::make_shared<app::VpnPlatform>();

  const settings::SheetHeader header = settings::sheetHeader(kTweaksHeaderIcon, false, false);
  header.title->setObjectName(QStringLiteral("tweaks_title"));
  list()->addWidget(header.widget);
  list()->addSpacing(22);
  // The 12 gap goes only between buttons, never above the first.
  bool first = true;
  for (ui::Button* button :
       {firstTimeUse_, resetUnlinks_, resetIntro_, testLanguage_, toggleGroups_, testNotification_}) {
    if (!first) list()->addSpacing(12);
    first = false;
    list()->addWidget(button);
  }
  // The override control follows the buttons after the same gap.
  list()->addSpacing(12);
  list()->addWidget(carrier_);
  // The 14 gap and the block share one widget, so hiding the groups hides the gap too.
  groupsEntry_ = settings::spacedAbove(14, groupsBlock_);
  list()->addWidget(groupsEntry_);
  carrier_->setValue(carrierOverride_);

  connect(firstTimeUse_, &QAbstractButton::clicked, this,
          [this] { ui::detach(resetFirstTimeUseState(), kTweaksLogger); });
  connect(resetUnlinks_, &QAbstractButton::clicked, this,
          [this] { ui::detach(resetDeviceUnlinkCounter(), kTweaksLogger); });
  connect(resetIntro_, &QAbstractButton::clicked, this, [this] { ui::detach(resetIntro(), kTweaksLogger); });
  connect(testLanguage_, &QAbstractButton::clicked, this, [this] { ui::detach(openLanguageTweak(), kTweaksLogger); });
  connect(toggleGroups_, &QAbstractButton::clicked, this, &TweaksSheet::toggleServerGroups);
  connect(testNotification_, &QAbstractButton::clicked, this,
          [this] { ui::detach(sendTestNotification(), kTweaksLogger); });
  connect(carrier_, &CarrierOverrideControl::changed, this,
          [this](app::VlessCarrierOverride chosen) { ui::detach(setCarrierOverride(chosen), kTweaksLogger); });
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &TweaksSheet::retranslate);
  // Must come last: render() uses groupsEntry_ and every button created above.
  retranslate();
}

TweaksSheet::~TweaksSheet() = default;

// Parsing only validates. For example, "not json" comes back unchanged, while valid text is
// re-laid out from the original characters, so member order and number spellings are kept.
QString TweaksSheet::prettyJson(const QString& json) {
  QJsonParseError error{};
  QJsonDocument::fromJson(json.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) return json;
  return reindentJson(json);
}

// Returns the non-empty server_addr strings of one group. For example,
// [{"servers":[{"server_addr":"a"},{"server_addr":""},7]}] with index 0 gives ["a"]. A missing,
// negative or out-of-range index, or a document that is not an array, gives an empty list.
QStringList TweaksSheet::serverLabelsForGroup(const QString& json, std::optional<qint64> index) {
  if (!index || *index < 0) return {};
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
  if (!document.isArray()) return {};
  const QJsonArray groups = document.array();
  if (*index >= groups.size()) return {};
  const QJsonValue group = groups.at(static_cast<qsizetype>(*index));
  if (!group.isObject() || !group.toObject().value(u"servers").isArray()) return {};
  QStringList labels;
  for (const QJsonValue& server : group.toObject().value(u"servers").toArray()) {
    if (!server.isObject()) continue;
    const QJsonValue address = server.toObject().value(u"server_addr");
    if (address.isString() && !address.toString().isEmpty()) labels << address.toString();
  }
  return labels;
}

void TweaksSheet::retranslate() {
  const auto texts = l10n(this);
  // The title is found by the object name set in the constructor, since only the header keeps a
  // pointer to it.
  if (auto* title = findChild<ui::Text*>(QStringLiteral("tweaks_title"))) title->setText(texts->profileTweaks());
  firstTimeUse_->setText(texts->tweaksFirstTimeUse());
  resetUnlinks_->setText(QStringLiteral("Reset Monthly Unlinks"));
  resetIntro_->setText(texts->tweaksResetIntroPages());
  // The label includes the name of the locale in effect for this sheet.
  testLanguage_->setText(
      texts->tweaksTestLanguageWithValue(LanguageSheet::localeLabel(*texts, AppLocaleScope::of(this).locale())));
  testNotification_->setText(texts->tweaksSendTestNotification());
  groupsBlock_->setCopyTooltip(texts->tweaksCopy());
  // Renders again so the groups toggle, whose text depends on its state, takes the new language
  // too.
  render();
}

// While the app state resets, every button except the language test and the groups toggle is
// disabled. Each of the other two tasks also blocks only its own button.
void TweaksSheet::render() {
  const auto texts = l10n(this);
  firstTimeUse_->setEnabled(!resettingAppState_);
  firstTimeUse_->setLoading(resettingAppState_);
  resetUnlinks_->setEnabled(!resettingAppState_ && !resettingUnlinks_);
  resetUnlinks_->setLoading(resettingUnlinks_);
  resetIntro_->setEnabled(!resettingAppState_);
  toggleGroups_->setText(showServerGroups_ ? texts->tweaksHideServerGroups() : texts->tweaksShowServerGroups());
  testNotification_->setEnabled(!resettingAppState_ && !sendingTestNotification_);
  testNotification_->setLoading(sendingTestNotification_);
  // Silent, so rendering never sends another preference write.
  carrier_->setValue(carrierOverride_);
  groupsEntry_->setVisible(showServerGroups_);
  // notStarted leaves the block as it is; in that state the block is always hidden, because
  // showing it starts the load.
  if (serverGroupsLoad_ == LoadState::pending) {
    groupsBlock_->showLoading();
  } else if (serverGroupsLoad_ == LoadState::finished) {
    groupsBlock_->showResult(serverGroups_);
  }
}

void TweaksSheet::showSnack(const QString& text) {
  if (auto* snackBars = ui::SnackBars::of(this)) snackBars->show({.text = text});
}

QCoro::Task<void> TweaksSheet::resetFirstTimeUseState() {
  // Texts are taken before any await and used even after the sheet might have changed language.
  const auto texts = l10n(this);
  ui::Mounted alive(this);
  const bool confirmed = co_await settings::askToConfirm(
      this, settings::confirmDialog(QStringLiteral("tweak_reset_app_state_dialog"), texts->tweaksResetAppStateTitle(),
                                    texts->tweaksResetAppStateBody(), texts->cancel(), texts->tweaksReset(),
                                    ui::argb(settings::kDanger), settings::ConfirmLook::filledButton));
  if (!confirmed || !alive) co_return;
  resettingAppState_ = true;
  render();
  // Taken before the await because the sheet may be gone when the reset finishes.
  QPointer<ui::Navigator> navigator = ui::Navigator::of(this);
  try {
    co_await services_.tweaks->resetFirstTimeUseState();
  } catch (const std::exception& error) {
    // On failure the flag is cleared and the error text is shown in a snack.
    if (!alive) co_return;
    resettingAppState_ = false;
    render();
    showSnack(texts->tweaksResetFailed(QString::fromUtf8(error.what())));
    co_return;
  }
  // On success the flag stays set, and the navigator's stack is replaced with the lock screen.
  if (!alive || !navigator) co_return;
  // Everything beneath goes with the old state: device verification starts afresh.
  ui::detach(navigator->pushAndRemoveAll(new LockScreen), kTweaksLogger);
}

QCoro::Task<void> TweaksSheet::resetDeviceUnlinkCounter() {
  const auto texts = l10n(this);
  ui::Mounted alive(this);
  const bool confirmed = co_await settings::askToConfirm(
      this, settings::confirmDialog(
                QStringLiteral("tweak_reset_unlinks_dialog"), QStringLiteral("Reset monthly unlink count?"),
                QStringLiteral("This clears the server-side device unlink counter for this account. Device "
                               "verification is required."),
                texts->cancel(), QStringLiteral("Reset"), ui::argb(settings::kDanger),
                settings::ConfirmLook::filledButton));
  if (!confirmed || !alive) co_return;
  resettingUnlinks_ = true;
  render();
  // The messenger is this sheet's window's: taken now, it outlives the sheet.
  QPointer<ui::SnackBars> snackBars = ui::SnackBars::of(this);
  // Starts as the success message and is replaced by the error text if the call throws.
  QString outcome = QStringLiteral("Monthly unlink count reset.");
  try {
    co_await services_.tweaks->resetDeviceUnlinkCounter();
  } catch (const std::exception& error) {
    outcome = QStringLiteral("Reset failed: ") + QString::fromUtf8(error.what());
  }
  if (snackBars) snackBars->show({.text = outcome});
  // The snack above is shown even if the sheet is gone, but the flag and render need it alive.
  if (!alive) co_return;
  resettingUnlinks_ = false;
  render();
}

// No confirmation and no busy flag. A throw ends the coroutine before any navigation, and the
// detach helper logs it.
QCoro::Task<void> TweaksSheet::resetIntro() {
  ui::Mounted alive(this);
  QPointer<ui::Navigator> navigator = ui::Navigator::of(this);
  co_await services_.intro->resetIntro();
  if (!alive || !navigator) co_return;
  ui::detach(navigator->pushAndRemoveAll(new StartupGate), kTweaksLogger);
}

QCoro::Task<void> TweaksSheet::openLanguageTweak() {
  ui::Mounted alive(this);
  co_await ui::showSheet(this, new LanguageSheet(LanguageSheet::Variant::developerTest));
  if (!alive) co_return;
  // Sets the texts again so the language button names whatever locale the test sheet chose.
  retranslate();
}

void TweaksSheet::toggleServerGroups() {
  showServerGroups_ = !showServerGroups_;
  // Read once per opening of the sheet: hiding and showing again reuses it.
  if (showServerGroups_ && serverGroupsLoad_ == LoadState::notStarted) {
    serverGroupsLoad_ = LoadState::pending;
    ui::detach(loadServerGroups(), kTweaksLogger);
  }
  render();
}

// Any exception from either call leaves loaded empty, which the block shows as "[]" with no group.
QCoro::Task<void> TweaksSheet::loadServerGroups() {
  ui::Mounted alive(this);
  std::optional<ServerGroupsDebugInfo> loaded;
  try {
    // Both asked before either is awaited.
    auto json = services_.vpn->serverGroupsJson();
    auto index = services_.vpn->currentServerGroupIndex();
    const QString text = co_await std::move(json);
    const std::optional<qint64> current = co_await std::move(index);
    loaded = ServerGroupsDebugInfo{prettyJson(text), current, serverLabelsForGroup(text, current)};
  } catch (const std::exception& error) {
    app::devLog(kTweaksLogger, QStringLiteral("[tweaks] server groups not read: %1").arg(QString::fromUtf8(error.what())));
  }
  // If the sheet is gone, the result is dropped.
  if (!alive) co_return;
  serverGroups_ = std::move(loaded);
  // Finished even after a failure, so the load is not retried while this sheet exists.
  serverGroupsLoad_ = LoadState::finished;
  render();
}

// Copies to the system clipboard and confirms with a localized snack.
void TweaksSheet::copyServerGroups(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  showSnack(l10n(this)->tweaksServerGroupsCopied());
}

QCoro::Task<void> TweaksSheet::sendTestNotification() {
  const auto texts = l10n(this);
  ui::Mounted alive(this);
  sendingTestNotification_ = true;
  render();
  // A failure passes on to the caller's log once the flag is cleared.
  struct ClearFlag {
    TweaksSheet* sheet;
    ui::Mounted& alive;
    ~ClearFlag() {
      if (!alive) return;
      sheet->sendingTestNotification_ = false;
      sheet->render();
    }
  } clear{this, alive};
  co_await app::VpnSessionNotificationService::instance().sendTestNotification(texts->vpnExpiryNotifTitle(),
                                                                              texts->vpnExpiryNotif1min());
  // A fixed English message, shown only if the sheet still exists.
  if (alive) showSnack(QStringLiteral("Test notification fires in 5 seconds"));
}

QCoro::Task<void> TweaksSheet::setCarrierOverride(app::VlessCarrierOverride chosen) {
  // Shown at once, before the preferences write completes.
  carrierOverride_ = chosen;
  render();
  // A throw from the write ends here and goes to the detach helper's log.
  co_await services_.tweaks->setVlessCarrierOverride(chosen);
}

void TweaksSheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  AccountSheetPanel::changeEvent(event);
}

bool TweaksSheet::event(QEvent* event) {
  // Texts come from l10n(this) and AppLocaleScope::of(this), so they are looked up again when the
  // sheet moves under a new parent.
  if (event->type() == QEvent::ParentChange) retranslate();
  return AccountSheetPanel::event(event);
}

}  // namespace quenvex::screens
