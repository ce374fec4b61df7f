// The home screen in each tunnel state and tab, in small and wide windows,
// with its dialog and referral sheets, driven through the fake host.
#include <QTest>

#include "engine/method_codec.h"
#include "screens/home/bottom_sheet_content.h"
#include "screens/home/device_limit_dialog.h"
#include "screens/home/glass_nav_bar.h"
#include "screens/home/home_sheet.h"
#include "screens/home/referral_sheets.h"
#include "screens/home/vpn_home_page.h"
#include "screens/home/vpn_session_renew_page.h"
#include "services/app_state.h"
#include "services/host_channel.h"
#include "shot.h"
#include "shot_helpers.h"
#include "ui/detach.h"
#include "ui/overlays.h"

namespace quenvex::screens::shots {
namespace {

using namespace std::chrono_literals;
using engine::EncodableMap;
using engine::MethodSuccess;

// A signed-in user (mina@example.com) whose tunnel is in `state`.
void homeWorld(ShotContext& context, const char* state) {
  // A token whose payload carries the e-mail address (the signature is never read).
  app::AppState::instance().authToken =
      QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJtaW5hQGV4YW1wbGUuY29tIiwidXVpZCI6InUtMSJ9.c2ln");
  app::AppState::instance().deviceSecret = QStringLiteral("device.secret");
  context.host.answer(app::kVpnChannel, "status", MethodSuccess{std::string(state)});
  context.host.answer(app::kVpnChannel, "metrics",
                      MethodSuccess{EncodableMap{{"uploadBytesPerSecond", 48'200},
                                                 {"downloadBytesPerSecond", 1'520'000},
                                                 {"uploadAvgBytesPerSecond10s", 41'000},
                                                 {"downloadAvgBytesPerSecond10s", 1'210'000},
                                                 {"totalUploadBytes", 9'000'000},
                                                 {"totalDownloadBytes", 310'000'000},
                                                 {"latestLatencyMs", 42},
                                                 {"avgLatencyMs10s", 39}}});
}

VpnHomePage* openHome(ShotContext& context, const char* state, QSize size = QSize()) {
  homeWorld(context, state);
  if (size.isValid()) context.window()->resize(size);
  auto* page = new VpnHomePage;
  context.harness.open(page);
  context.harness.advance(1500ms);
  return page;
}

// Connected, samples gathered for a while, tab `tab` selected.
void connectedOn(ShotContext& context, int tab, QSize size = QSize()) {
  VpnHomePage* page = openHome(context, "connected", size);
  page->selectTab(tab);
  context.harness.advance(20s);
}

void focusConnectButton(ShotContext& context) { focusStop(context, "home_connect_button"); }
// Tab to the widget `key` and press Return there.
void openByKeyboard(ShotContext& context, const char* key) {
  focusStop(context, key);
  if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Return);
  test::ScreenHarness::pump();
}

// The API answers the AI card: its server's `status`, a week's usage, and
// nothing else (the skills and model level are not asked on the AI tab).
void aiServerAnswers(ShotContext& context, std::string status) {
  context.host.answerWith(app::kVpnChannel, "httpRequest", [status](const engine::EncodableValue& arguments) {
    const auto& map = std::get<EncodableMap>(arguments);
    std::string path = std::get<std::string>(map.at(engine::EncodableValue("path")));
    path = path.substr(0, path.find('?'));
    std::string body = "{}";
    if (path == "/api/v1/ai/status") body = status;
    if (path == "/api/v1/ai/usage/weekly") body = R"({"buckets":[{"cost":1,"request_count":4}],"weekly_limit":5})";
    return engine::MethodResponse{MethodSuccess{app::test::envelope(200, body)}};
  });
}

const Register kShots({
    {"home", "disconnected", [](ShotContext& context) { openHome(context, "disconnected"); }},
    {"home", "connecting", [](ShotContext& context) { openHome(context, "connecting"); }},
    {"home", "connected-metrics", [](ShotContext& context) { connectedOn(context, kHomeTabMetrics); }},
    {"home", "connected-ai", [](ShotContext& context) { connectedOn(context, kHomeTabAi); }},
    {"home", "connected-ai-ready",
     [](ShotContext& context) {
       aiServerAnswers(context, R"({"status":"ready"})");
       connectedOn(context, kHomeTabAi);
     }},
    {"home", "connected-ai-provisioning",
     [](ShotContext& context) {
       const qint64 created = context.clock.now().toSecsSinceEpoch() - 60;
       aiServerAnswers(context, QStringLiteral(R"({"status":"provisioning","created_at":%1})").arg(created).toStdString());
       connectedOn(context, kHomeTabAi);
     }},
    {"home", "connected-skills", [](ShotContext& context) { connectedOn(context, kHomeTabSkills); }},
    {"home", "connected-settings", [](ShotContext& context) { connectedOn(context, kHomeTabSettings); }},
    {"home", "connected-sheet-raised",
     [](ShotContext& context) {
       VpnHomePage* page = openHome(context, "connected");
       page->selectTab(kHomeTabMetrics);
       context.harness.advance(5s);
       page->sheet()->jumpTo(0.88);
     }},
    {"home", "connected-sheet-halfway",
     [](ShotContext& context) {
       VpnHomePage* page = openHome(context, "connected");
       page->selectTab(kHomeTabMetrics);
       context.harness.advance(5s);
       page->sheet()->jumpTo(0.6);
     }},
    {"home", "narrow-disconnected",
     [](ShotContext& context) { openHome(context, "disconnected", QSize(400, 720)); }},
    {"home", "narrow-connected",
     [](ShotContext& context) { connectedOn(context, kHomeTabMetrics, QSize(400, 720)); }},
    // The focus ring on the connect button once connected: clear of the
    // header above it and of the sheet below it.
    {"home", "connected-keyboard",
     [](ShotContext& context) {
       connectedOn(context, kHomeTabMetrics);
       focusConnectButton(context);
     }},
    {"home", "narrow-connected-keyboard",
     [](ShotContext& context) {
       connectedOn(context, kHomeTabMetrics, QSize(400, 720));
       focusConnectButton(context);
     }},
    // A control low in the sheet: the sheet scrolls it into view, ring and all.
    {"home", "connected-keyboard-in-sheet",
     [](ShotContext& context) {
       aiServerAnswers(context, R"({"status":"ready"})");
       connectedOn(context, kHomeTabAi, QSize(400, 720));
       focusStop(context, "ai_delete_tile");
     }},
    {"home", "compact-landscape",
     [](ShotContext& context) { connectedOn(context, kHomeTabMetrics, QSize(900, 400)); }},
    {"home", "device-limit-dialog",
     [](ShotContext& context) {
       VpnHomePage* page = openHome(context, "disconnected");
       test::ScreenHarness::pump();
       ui::detach(showDeviceLimitDialog(page));
     }},
    {"referral_sheet", "loading",
     [](ShotContext& context) {
       VpnHomePage* page = openHome(context, "disconnected");
       holdApi(context);
       ui::detach(ui::showSheet(page, new ReferralSheet(page)));
     }},
    {"referral_sheet", "loaded",
     [](ShotContext& context) {
       VpnHomePage* page = openHome(context, "disconnected");
       ScriptedApi api(context);
       api.script("/api/v1/referral/me", 200, R"({"code":"QX7K2M","referred_count":3,"rewarded_count":1})");
       ui::detach(ui::showSheet(page, new ReferralSheet(page)));
     }},
    {"referral_sheet", "error",
     [](ShotContext& context) {
       VpnHomePage* page = openHome(context, "disconnected");
       ScriptedApi api(context);
       for (int attempt = 0; attempt < 5; ++attempt) api.failTransport("/api/v1/referral/me");
       ui::detach(ui::showSheet(page, new ReferralSheet(page)));
       context.harness.advance(5s);  // past the API client's retries
     }},
    // Opened from the keyboard: the focus starts on the sheet's list, and its
    // ring follows the panel's rounded top (pulled inside at a narrow
    // window's sides).
    {"referral_sheet", "keyboard",
     [](ShotContext& context) {
       openHome(context, "disconnected");
       ScriptedApi api(context);
       api.script("/api/v1/referral/me", 200, R"({"code":"QX7K2M","referred_count":3,"rewarded_count":1})");
       openByKeyboard(context, "referral_gift_button");
     }},
    {"profile_sheet", "keyboard-narrow",
     [](ShotContext& context) {
       openHome(context, "disconnected", QSize(400, 720));
       openByKeyboard(context, "home_profile_button");
     }},
    {"referral_congrats", "referrer",
     [](ShotContext& context) {
       VpnHomePage* page = openHome(context, "disconnected");
       ui::detach(ui::showSheet(page, new ReferralCongratsSheet(app::ReferralRole::referrer, page)));
     }},
    {"referral_congrats", "referee",
     [](ShotContext& context) {
       VpnHomePage* page = openHome(context, "disconnected");
       ui::detach(ui::showSheet(page, new ReferralCongratsSheet(app::ReferralRole::referee, page)));
     }},
    {"renew_page", "loading",
     [](ShotContext& context) {
       homeWorld(context, "disconnected");
       holdApi(context);
       context.harness.open(new VpnSessionRenewPage);
     }},
    {"renew_page", "success",
     [](ShotContext& context) {
       homeWorld(context, "connected");
       ScriptedApi api(context);
       api.script("/api/v1/vpn-auth/credential", 200,
                  R"({"uuid_hex":"0123456789abcdef0123456789abcdef","expires_at":)" +
                      std::to_string(context.clock.now().toSecsSinceEpoch() + 3 * 3600 + 25 * 60) + "}");
       auto tunnel = std::make_shared<std::string>("disconnected");
       context.host.answerWith(app::kVpnChannel, "status", [tunnel](const engine::EncodableValue&) {
         return engine::MethodResponse{MethodSuccess{*tunnel}};
       });
       context.host.answerWith(app::kVpnChannel, "toggle", [tunnel](const engine::EncodableValue&) {
         *tunnel = "connected";
         return engine::MethodResponse{MethodSuccess{*tunnel}};
       });
       context.harness.open(new VpnSessionRenewPage);
       context.harness.advance(2000ms);
     }},
    {"renew_page", "error",
     [](ShotContext& context) {
       homeWorld(context, "disconnected");
       ScriptedApi api(context);
       api.script("/api/v1/vpn-auth/credential", 403, R"({"error":"device_limit_exceeded"})");
       context.harness.open(new VpnSessionRenewPage);
       context.harness.advance(2000ms);
     }},
});

}  // namespace
}  // namespace quenvex::screens::shots
