// The developer tweaks sheet through the real services on the fake host: the
// confirmed and cancelled resets and where they lead, the server directory
// read once per opening with the tunnel's group, the carrier override, the
// language test chooser, and the directory helpers on their edge cases.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "auth_test_support.h"
#include "lock_test_support.h"
#include "prefs/preferences.h"
#include "screens/account/tweaks_parts.h"
#include "screens/account/tweaks_sheet.h"
#include "screens/start/lock_screen.h"
#include "screens/start/startup_gate.h"
#include "sealed_directory.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/app_locale_controller.h"
#include "services/intro_service.h"
#include "services/tweaks_service.h"
#include "l10n/app_locale_scope.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/overlays.h"

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;
using app::VlessCarrierOverride;

// The first group holds an empty address and a bare 7 among its servers, and the second group has
// none; only group 0's two non-empty addresses are expected back from the helpers.
const QByteArray kDirectory =
    R"([{"servers":[{"server_addr":"203.0.113.10:443"},{"server_addr":""},7,{"server_addr":"203.0.113.11:8443"}]},{"servers":[]}])";

class TweaksSheetTest : public AuthScreenTest {
 protected:
  // Signed in, with two stored items and an intro mark, so the resets have something to clear; a
  // bare widget is opened as the base the sheets are shown over.
  void SetUp() override {
    AuthScreenTest::SetUp();
    prefs::Preferences::setDefaultInstance(preferences);
    app::AppState::instance().authToken = sessionToken(4102444800, QStringLiteral("dev@example.com"));
    securestore::SecureStorage::setDefaultInstance(storage);
    runVoidTask(storage->write(QStringLiteral("auth_token"), QStringLiteral("stored.token")));
    runVoidTask(storage->write(QStringLiteral("device_secret_v2"), QStringLiteral("device.secret")));
    // The mark's presence is all the tests check, before and after the resets.
    preferences->set(QStringLiteral("intro_seen_version"), QStringLiteral("0.1.0+1"));
    open(new QWidget);
  }
  void TearDown() override {
    // The language controller is the process's: back to following the system.
    runVoidTask(AppLocaleScope::of(window).setLocale(std::nullopt));
    AuthScreenTest::TearDown();
    // Fresh in-memory preferences and no secure storage afterward, so this fixture's stores reach
    // no later test.
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
    securestore::SecureStorage::setDefaultInstance(nullptr);
  }
  static void runVoidTask(QCoro::Task<void> task) { app::test::runVoid(std::move(task)); }

  // A new TweaksService on this fixture's storage and temporary data directory for each opening.
  TweaksSheet* openTweaks() {
    app::TweaksService::Config config;
    config.storage = storage;
    config.dataDir = data.path();
    auto* sheet = new TweaksSheet({.tweaks = std::make_shared<app::TweaksService>(config)});
    sheet->setExtent(0.9);  // every button in sight
    ui::detach(ui::showSheet(top(), sheet));
    advance(300ms);
    return sheet;
  }
  ui::Button* button(const char* key) const { return shown<ui::Button>(QString::fromLatin1(key)); }
  QString snack() const { return snackBars->currentText().value_or(QString()); }
  // Dialog buttons are found by the dialog's key plus a suffix, e.g.
  // "tweak_reset_unlinks_dialog_cancel"; 300 ms then lets the dialog close.
  void answerDialog(const char* dialog, bool confirm) {
    click(shown(QString::fromLatin1(dialog) + (confirm ? QStringLiteral("_confirm") : QStringLiteral("_cancel"))));
    advance(300ms);
  }

  std::shared_ptr<securestore::InMemorySecureStorage> storage = std::make_shared<securestore::InMemorySecureStorage>();
  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
  QTemporaryDir data;
};

TEST_F(TweaksSheetTest, ShowsItsSixActionsAndTheCarrierControlInOrder) {
  openTweaks();
  const std::pair<const char*, QString> labels[] = {
      {"tweak_first_time_use", QStringLiteral("First Time Use")},
      {"tweak_reset_unlinks", QStringLiteral("Reset Monthly Unlinks")},
      {"tweak_reset_intro", QStringLiteral("Reset Intro Pages")},
      {"tweak_test_language", QStringLiteral("Test Language: Automatic")},
      {"tweak_server_groups_toggle", QStringLiteral("Show Server Groups")},
      {"tweak_test_notification", QStringLiteral("Send Test Expiry Notification")},
  };
  // Each button's top, mapped to window coordinates, must lie below the one before it.
  int lastTop = -1;
  for (const auto& [key, label] : labels) {
    SCOPED_TRACE(key);
    ui::Button* action = button(key);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), label);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_GT(action->mapTo(window, QPoint()).y(), lastTop);
    lastTop = action->mapTo(window, QPoint()).y();
  }
  // The carrier control sits below all six actions.
  EXPECT_GT(shown("tweak_vless_carrier_override")->mapTo(window, QPoint()).y(), lastTop);
  EXPECT_EQ(shown("tweak_server_groups"), nullptr) << "hidden until asked for";
}

TEST_F(TweaksSheetTest, FirstTimeUseAsksFirstThenClearsEverythingAndStartsAtDeviceVerification) {
  openTweaks();
  click(button("tweak_first_time_use"));
  advance(300ms);
  answerDialog("tweak_reset_app_state_dialog", false);
  // The two items written in SetUp are still there.
  EXPECT_EQ(storage->items().size(), 2u) << "cancelled: nothing cleared";
  EXPECT_TRUE(app::AppState::instance().authToken.has_value());

  // With removals failing, the confirmed reset reports the error, and the button must come back
  // enabled and not loading.
  storage->failOperation(securestore::InMemorySecureStorage::Operation::Remove);
  click(button("tweak_first_time_use"));
  advance(300ms);
  answerDialog("tweak_reset_app_state_dialog", true);
  EXPECT_TRUE(snack().startsWith(QStringLiteral("Reset failed: "))) << snack().toStdString();
  EXPECT_TRUE(button("tweak_first_time_use")->isEnabled()) << "usable again after a failure";
  EXPECT_FALSE(button("tweak_first_time_use")->isLoading());

  // The second argument false turns the forced failure off again.
  storage->failOperation(securestore::InMemorySecureStorage::Operation::Remove, false);
  click(button("tweak_first_time_use"));
  advance(300ms);
  answerDialog("tweak_reset_app_state_dialog", true);
  advance(300ms);
  // A full reset leaves one route, the lock screen, with stored items, intro mark and session
  // token all gone.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<LockScreen*>(top()), nullptr);
  EXPECT_TRUE(storage->items().empty());
  EXPECT_FALSE(preferences->get(QStringLiteral("intro_seen_version")).has_value());
  EXPECT_FALSE(app::AppState::instance().authToken.has_value());
}

TEST_F(TweaksSheetTest, ResetIntroGoesStraightToTheStartGate) {
  openTweaks();
  click(button("tweak_reset_intro"));
  advance(300ms);
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<StartupGate*>(top()), nullptr);
  EXPECT_FALSE(preferences->get(QStringLiteral("intro_seen_version")).has_value());
  // Only the intro mark is removed; both stored items remain.
  EXPECT_EQ(storage->items().size(), 2u) << "nothing else cleared";
}

TEST_F(TweaksSheetTest, MonthlyUnlinkResetAsksThenReportsTheOutcome) {
  // Each row gives a status and body for the reset endpoint and the text the snack bar must start
  // with.
  const FailureCase rows[] = {
      {"reset", 200, R"({"ok":true})", QStringLiteral("Monthly unlink count reset.")},
      {"refused", 500, R"({"error":"server_error"})", QStringLiteral("Reset failed: ")},
  };
  auto* sheet = openTweaks();
  click(button("tweak_reset_unlinks"));
  advance(300ms);
  // A cancelled dialog sends no request.
  answerDialog("tweak_reset_unlinks_dialog", false);
  EXPECT_EQ(requestsTo("/api/v1/devices/unlink-counter/reset"), 0);
  int sent = 0;
  for (const FailureCase& row : rows) {
    SCOPED_TRACE(row.name);
    answer("/api/v1/devices/unlink-counter/reset", row);
    click(button("tweak_reset_unlinks"));
    advance(300ms);
    answerDialog("tweak_reset_unlinks_dialog", true);
    // Each confirmation adds exactly one request, counted by sent.
    EXPECT_EQ(requestsTo("/api/v1/devices/unlink-counter/reset"), ++sent);
    EXPECT_TRUE(snack().startsWith(row.shown)) << snack().toStdString();
    EXPECT_TRUE(button("tweak_reset_unlinks")->isEnabled());
    advance(5s);  // the snack bar goes
  }
  EXPECT_TRUE(sheet->isVisible()) << "the sheet stays";
}

TEST_F(TweaksSheetTest, ServerGroupsAreReadOncePerOpeningWithTheTunnelsGroup) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> index;
    QString title;
    QString servers;
  };
  const Case cases[] = {
      {"group 0", 0, QStringLiteral("Current group: #1"), QStringLiteral("203.0.113.10:443, 203.0.113.11:8443")},
      {"group without servers", 1, QStringLiteral("Current group: #2"), QStringLiteral("No servers found for active group")},
      {"index beyond", 5, QStringLiteral("Current group: #6"), QStringLiteral("No servers found for active group")},
      {"no tunnel", std::nullopt, QStringLiteral("Current group: unavailable"), QStringLiteral("No active tunnel context")},
  };
  SealedDirectory directory(kDirectory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without an index the host answers with a null value, which stands for no tunnel.
    host.answer(app::kVpnChannel, "currentServerGroupIndex",
                c.index ? engine::MethodResponse{engine::MethodSuccess{*c.index}}
                        : engine::MethodResponse{engine::MethodSuccess{engine::EncodableValue()}});
    const auto before = host.callsOf("currentServerGroupIndex").size();
    auto* sheet = openTweaks();
    // Three clicks show, hide and show the groups again; one read per opening is expected.
    for (int i = 0; i < 3; ++i) {
      click(button("tweak_server_groups_toggle"));
      advance(100ms);
    }
    EXPECT_EQ(host.callsOf("currentServerGroupIndex").size(), before + 1) << "shown, hidden, shown: read once";
    EXPECT_EQ(button("tweak_server_groups_toggle")->text(), u"Hide Server Groups");
    EXPECT_EQ(shown<ui::Text>(QStringLiteral("tweak_current_group"))->text(), c.title);
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("tweak_current_servers"))->text().contains(c.servers));
    EXPECT_NE(shown("tweak_copy_server_groups"), nullptr);
    click(shown("tweak_copy_server_groups"));
    // Copying puts the whole directory on the clipboard, pretty-printed, not only the current
    // group.
    EXPECT_EQ(QApplication::clipboard()->text(), TweaksSheet::prettyJson(QString::fromUtf8(kDirectory)));
    EXPECT_EQ(snack(), u"Server groups copied.");
    advance(5s);  // the snack bar goes
    // Closed at the end of each case, so the next case opens a new sheet with a new read.
    ui::closeOverlay(sheet);
    advance(300ms);
  }
}

TEST_F(TweaksSheetTest, DirectoryHelpersKeepOrderAndSkipWhatDoesNotFit) {
  // Keys keep their written order (z, a, m), indentation is two spaces, empty containers stay
  // inline, and text that is not JSON comes back unchanged.
  EXPECT_EQ(TweaksSheet::prettyJson(QStringLiteral(R"([{"z":1,"a":[],"m":{"k":"v, \"q\""}},{}])")),
            QStringLiteral("[\n  {\n    \"z\": 1,\n    \"a\": [],\n    \"m\": {\n      \"k\": \"v, \\\"q\\\"\"\n    }\n  },\n  {}\n]"));
  EXPECT_EQ(TweaksSheet::prettyJson(QStringLiteral("not json [")), u"not json [");

  const QString json = QString::fromUtf8(kDirectory);
  struct Case {
    QString text;
    std::optional<qint64> index;
    QStringList labels;
  };
  // Every case but index 0 of kDirectory gives an empty list: a group without servers, an index
  // past the end or negative, no index, a top-level object, servers held in an object, and text
  // that cannot be parsed.
  const Case cases[] = {
      {json, 0, {QStringLiteral("203.0.113.10:443"), QStringLiteral("203.0.113.11:8443")}},
      {json, 1, {}},
      {json, 2, {}},
      {json, -1, {}},
      {json, std::nullopt, {}},
      {QStringLiteral(R"({"servers":[]})"), 0, {}},
      {QStringLiteral(R"([7,{"servers":{}}])"), 0, {}},
      {QStringLiteral(R"([7,{"servers":{}}])"), 1, {}},
      {QStringLiteral("[{"), 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TweaksSheet::serverLabelsForGroup(c.text, c.index), c.labels) << c.text.toStdString();
}

TEST_F(TweaksSheetTest, CarrierOverrideChangesAtOnceAndIsStored) {
  // A value under the older dev_quic_carrier key, which choosing a carrier is expected to remove.
  preferences->set(QStringLiteral("dev_quic_carrier"), true);
  app::AppState::instance().vlessCarrierOverride = VlessCarrierOverride::forceHttp2;
  auto* sheet = openTweaks();
  EXPECT_EQ(sheet->carrierOverride(), VlessCarrierOverride::forceHttp2) << "as held when the sheet opened";
  auto* control = shown<CarrierOverrideControl>(QStringLiteral("tweak_carrier_override_control"));
  ASSERT_NE(control, nullptr);

  // Clicking the segment already selected writes nothing to the preferences.
  click(control->segment(VlessCarrierOverride::forceHttp2));
  EXPECT_FALSE(preferences->get(QStringLiteral("dev_vless_carrier_override")).has_value()) << "already selected: nothing";

  click(control->segment(VlessCarrierOverride::forceQuic));
  EXPECT_EQ(control->value(), VlessCarrierOverride::forceQuic);
  EXPECT_EQ(app::AppState::instance().vlessCarrierOverride, VlessCarrierOverride::forceQuic);
  // Stored as the override's wire value, and applied to AppState at once.
  EXPECT_EQ(preferences->getString(QStringLiteral("dev_vless_carrier_override")),
            app::wireValue(VlessCarrierOverride::forceQuic));
  EXPECT_FALSE(preferences->get(QStringLiteral("dev_quic_carrier")).has_value());
}

TEST_F(TweaksSheetTest, TheLanguageTestChooserSetsTheLanguageAndTheLabelFollows) {
  openTweaks();
  click(button("tweak_test_language"));
  advance(300ms);
  // The chooser offers an automatic entry besides the languages.
  ASSERT_NE(shown("tweak_language_sheet"), nullptr);
  EXPECT_NE(shown("tweak_language_automatic"), nullptr);
  click(shown("tweak_language_es"));
  advance(300ms);
  EXPECT_EQ(shown("tweak_language_sheet"), nullptr) << "closed after the choice";
  EXPECT_EQ(app::AppLocaleController::tagFromLocale(AppLocaleScope::of(window).locale()), u"es");
  EXPECT_EQ(button("tweak_test_language")->text(), u"Test Language: Español");
}

TEST_F(TweaksSheetTest, TheTestNotificationSaysWhenItFires) {
  openTweaks();
  click(button("tweak_test_notification"));
  // The snack bar shows at once after the click, and the button stays enabled and not loading.
  EXPECT_EQ(snack(), u"Test notification fires in 5 seconds");
  EXPECT_TRUE(button("tweak_test_notification")->isEnabled());
  EXPECT_FALSE(button("tweak_test_notification")->isLoading());
}

}  // namespace
}  // namespace quenvex::screens::test
