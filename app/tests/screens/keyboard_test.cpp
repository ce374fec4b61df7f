// The start screens and the home screen with the keyboard alone: Tab reaches
// every action a pointer can take, in reading order and round again, each
// where it can be seen with its focus ring, in English and in Persian (right
// to left); Return and Space each activate the focused button or link; Escape
// closes the top sheet or dialog.
#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <memory>
#include <set>
#include <vector>

#include <QSignalSpy>

#include "auth_test_support.h"
#include "clock_steps.h"
#include "keyboard_walk.h"
#include "prefs/preferences.h"
#include "screens/auth/auth_page.h"
#include "screens/auth/email_verify_page.h"
#include "screens/auth/reset_password_page.h"
#include "screens/auth/two_factor_login_page.h"
#include "screens/home/connect_button.h"
#include "screens/home/device_limit_dialog.h"
#include "screens/home/glass_nav_bar.h"
#include "screens/home/home_header.h"
#include "screens/home/home_sheet.h"
#include "screens/home/referral_sheets.h"
#include "screens/home/status_text.h"
#include "screens/home/vpn_home_page.h"
#include "screens/home/vpn_session_renew_page.h"
#include "screens/intro/intro_page.h"
#include "screens/start/bad_connection_page.h"
#include "services/app_state.h"
#include "services/host_channel.h"
#include "services/intro_service.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/navigator.h"
#include "ui/overlays.h"

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;

// Each walk and each activation resizes the window back to this size before opening its screen, so
// a case that shrank the window, such as the narrow home screen at 400 by 720, does not carry its
// size into the next case.
constexpr QSize kWindowSize(1000, 800);

// Declared ahead so that Effect, just below, can take a KeyboardTest& before the fixture itself is
// defined.
class KeyboardTest;
struct ScreenCase;

// What one stop does when activated, checked after the key: armed before it.
using Effect = std::function<std::function<bool()>(KeyboardTest&)>;

// One place that Tab stops at on a screen. A stop with an empty effect is walked but never
// activated, because activations() skips it; fields and some option rows are built that way.
struct Stop {
  // The part before any '/' is the widget's key, and the rest is a link's English text. A Persian
  // walk compares only the part before the '/'.
  QString name;  // as focusedStop() names it
  Effect effect;  // none for a field, which takes text rather than activation
};

// open builds the screen from nothing each time it is called, because activate() calls it twice,
// once for Return and once for Space. stops are listed in Tab order, and the walk starts by
// tabbing to the first one.
struct ScreenCase {
  const char* name;
  std::function<void(KeyboardTest&)> open;
  std::vector<Stop> stops;
};

// Tests run against an in-memory Preferences installed as the default, and the one that was there
// before is put back afterwards.
class KeyboardTest : public AuthScreenTest {
 protected:
  // The base fixture is set up before the default preferences are swapped, and on teardown the old
  // instance is restored only after the base fixture has torn down.
  void SetUp() override {
    AuthScreenTest::SetUp();
    previous_ = prefs::Preferences::defaultInstance();
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
  }
  void TearDown() override {
    AuthScreenTest::TearDown();
    prefs::Preferences::setDefaultInstance(previous_);
  }

 public:
  // `page` alone on the navigator, settled.
  void fresh(QWidget* page) {
    // pushAndRemoveAll leaves `page` as the only route. The 600 ms on the test clock lets the push
    // settle before any key is pressed.
    ui::detach(navigator->pushAndRemoveAll(page), QStringLiteral("KeyboardTest"));
    wait(600ms);
  }
  // `under` becomes the root and `page` goes on top of it, so a Back stop on `page` has a route to
  // return to and changesRoute() can see the depth drop.
  void fresh(QWidget* under, QWidget* page) {
    fresh(under);
    ui::detach(navigator->push(page), QStringLiteral("KeyboardTest"));
    wait(600ms);
  }
  // Backtab is what Shift+Tab sends. pump() lets the focus change be processed before
  // focusedStop() is read.
  void tab(bool forward = true) {
    pressKey(forward ? Qt::Key_Tab : Qt::Key_Backtab);
    pump();
  }
  // Tabs until `stop` has the focus, at least once: the ring shows only once
  // the keyboard has moved the focus, and a screen may open with its first
  // stop focused. False when it is never reached.
  bool tabTo(const QString& stop) {
    tab();
    // The loop is capped at 40 presses, so a stop that is never reached ends the search instead of
    // cycling forever: at most 41 presses, and then false.
    for (int i = 0; i < 40 && focusedStop() != stop; ++i) tab();
    return focusedStop() == stop;
  }
  // Records the names of `count` successive stops, starting from the current focus, and joins them
  // with " | " for failure messages. It moves the focus on by `count` presses as it goes.
  QString walkFrom(int count) {
    QStringList seen;
    for (int i = 0; i < count; ++i) {
      seen << focusedStop();
      tab();
    }
    return seen.join(QStringLiteral(" | "));
  }

  // A signed-in user whose tunnel is `state`, on the home screen with the
  // sheet's tab `tab`, settled.
  VpnHomePage* home(const char* state, int tab = kHomeTabAi, QSize size = kWindowSize) {
    // Set before VpnHomePage is constructed, so the page finds the token when it is built.
    app::AppState::instance().authToken =
        QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJtaW5hQGV4YW1wbGUuY29tIiwidXVpZCI6InUtMSJ9.c2ln");
    // status and toggle are both answered with `state`, so the page's status query and any toggle
    // the connect button sends get the same state back.
    host.answer(app::kVpnChannel, "status", engine::MethodSuccess{std::string(state)});
    host.answer(app::kVpnChannel, "toggle", engine::MethodSuccess{std::string(state)});
    // Resized before the page is built, so the first layout is already at `size`; this is how the
    // narrow 400-pixel header is reached.
    window->resize(size);
    auto* page = new VpnHomePage;
    fresh(page);
    wait(1600ms);
    // The tab is selected only after the page has settled, and another 500 ms lets the sheet
    // switch to it.
    page->selectTab(tab);
    wait(500ms);
    return page;
  }
  // The home screen, disconnected, with what `opener` opens over it.
  void overHome(const char* opener) {
    home("disconnected");
    // On failure, the message lists the next 12 stops, showing where Tab went instead.
    ASSERT_TRUE(tabTo(QString::fromLatin1(opener))) << walkFrom(12).toStdString();
    // Return activates the opener, and 600 ms lets the sheet or page it opens finish coming in.
    pressKey(Qt::Key_Return);
    wait(600ms);
  }
  // The profile sheet over the home screen, and what its `row` opens.
  void overProfile(const char* row) {
    overHome("home_profile_button");
    ASSERT_TRUE(tabTo(QString::fromLatin1(row))) << walkFrom(12).toStdString();
    pressKey(Qt::Key_Return);
    wait(600ms);
  }
  // Counts every call the host recorded for `method`; asksHost() compares this count before and
  // after the key.
  int hostCalls(const char* method) const { return static_cast<int>(host.callsOf(method).size()); }
  using AuthScreenTest::script;

  // The screen walked with Tab round and back in `language` ("en", "fa").
  void walk(const ScreenCase& screen, const char* language);
  // The stop's action taken with Return, then on the screen opened afresh
  // with Space.
  void activate(const ScreenCase& screen, const Stop& stop);

  // These accessors are public so that the Effect factories, which are free functions, can read
  // the navigator, the window and the snack bars.
  int depth() const { return navigator->depth(); }
  QWidget* topRoute() const { return navigator->top(); }
  QWidget* root() const { return window; }
  ui::SnackBars* snacks() const { return snackBars; }
  // Moves the test clock forward by `by`, going deadline by deadline, so timers and animations
  // fire as they would in real time.
  void wait(std::chrono::milliseconds by) { advanceByDeadlines(clock, by); }

 private:
  std::shared_ptr<prefs::Preferences> previous_;
};

// The shown widget of `key` (a removed page lingers hidden until deleted).
template <typename T>
T* shownIn(QWidget* root, const char* key) {
  // Several widgets can share a key while a removed page is still waiting to be deleted. The first
  // visible one is returned, and nullptr if none of them is visible.
  for (T* widget : root->findChildren<T*>(QString::fromLatin1(key))) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// A button: it emits clicked.
Effect clicks(const char* key) {
  // The spy is created when the effect is armed, before the key is pressed. It passes only on
  // exactly one click, so an activation that fires twice fails.
  return [key](KeyboardTest& test) -> std::function<bool()> {
    auto spy = std::make_shared<QSignalSpy>(shownIn<ui::Button>(test.root(), key),
                                            &QAbstractButton::clicked);
    return [spy] { return spy->count() == 1; };
  };
}
// Another route comes on top (a page or a sheet) or the top one goes.
Effect changesRoute() {
  return [](KeyboardTest& test) -> std::function<bool()> {
    // Held as a QPointer, so if the old top route is deleted, `before` turns null and the
    // comparison still reports the change.
    QPointer<QWidget> before = test.topRoute();
    const int depth = test.depth();
    // `test` is captured by reference. activate() calls the check inside the same scope, while the
    // fixture is still alive.
    return [&test, before, depth] { return test.topRoute() != before || test.depth() != depth; };
  };
}
// The text of the widget `key` changes (a mode switch, an error line).
Effect changesText(const char* key) {
  return [key](KeyboardTest& test) -> std::function<bool()> {
    auto* text = shownIn<ui::Text>(test.root(), key);
    // If no visible text widget has the key, `before` is empty and the check afterwards fails,
    // because `text` is null.
    const QString before = text ? text->text() : QString();
    const bool shown = text && text->isVisible();
    // Either a new text or a change in visibility counts, so an error line appearing with the same
    // text still passes.
    return [text, before, shown] { return text && (text->text() != before || text->isVisible() != shown); };
  };
}
// The widget `key` comes into view (an error box).
Effect shows(const char* key) {
  return [key](KeyboardTest& test) -> std::function<bool()> {
    // Nothing is recorded before the key. The check only asks, afterwards, whether a visible
    // widget with the key exists.
    return [&test, key] { return shownIn<QWidget>(test.root(), key) != nullptr; };
  };
}
// A snack bar shows (the legal pages cannot open offscreen, so it says so).
Effect showsSnackBar() {
  return [](KeyboardTest& test) -> std::function<bool()> {
    // Passes when the snack bars report any current text after the key.
    return [&test] { return test.snacks()->currentText().has_value(); };
  };
}
// The password field shows what it hid.
Effect togglesObscured(const char* field) {
  return [field](KeyboardTest& test) -> std::function<bool()> {
    auto* input = shownIn<ui::TextField>(test.root(), field);
    // The obscured state is read before the key, and the check passes only if the key flipped it.
    const bool before = input->obscured();
    return [input, before] { return input->obscured() != before; };
  };
}

// The host is asked `method` (the connect button's toggle, a request).
Effect asksHost(const char* method) {
  return [method](KeyboardTest& test) -> std::function<bool()> {
    // The count is taken before the key, and any increase afterwards passes.
    const int before = test.hostCalls(method);
    return [&test, method, before] { return test.hostCalls(method) > before; };
  };
}
// A tab of the home sheet reports its tap (also the selected one).
Effect tapsTab(const char* key) {
  return [key](KeyboardTest& test) -> std::function<bool()> {
    // A tap is counted even on the tab that is already selected. Exactly one tap must be reported.
    auto spy = std::make_shared<QSignalSpy>(shownIn<GlassNavTab>(test.root(), key), &GlassNavTab::tapped);
    return [spy] { return spy->count() == 1; };
  };
}

// A text field is walked to but never activated, so its effect is left empty.
const Stop field(const char* key) { return {QString::fromLatin1(key), {}}; }

// A fresh sign-in page is shown alone on the navigator.
void openSignIn(KeyboardTest& test) { test.fresh(new AuthPage); }

// The header's actions, the connect button and the sheet's tabs: a wide
// header leads with the gift, a narrow one ends its row with it.
std::vector<Stop> homeStops(bool narrow, std::vector<Stop> tabContent) {
  // The gift and profile buttons both open a route: a sheet on top.
  const Stop gift{QStringLiteral("referral_gift_button"), changesRoute()};
  const Stop profile{QStringLiteral("home_profile_button"), changesRoute()};
  // Tab order follows the header's layout. When narrow, profile comes before the gift; when wide,
  // the gift leads.
  std::vector<Stop> stops = narrow ? std::vector<Stop>{profile, gift} : std::vector<Stop>{gift, profile};
  // The connect button is expected to send a toggle to the host.
  stops.push_back({QStringLiteral("home_connect_button"), asksHost("toggle")});
  // The four sheet tabs follow the connect button in this order, and each is expected to report
  // exactly one tap.
  for (const char* tab : {"home_ai_tab", "home_skills_tab", "home_metrics_tab", "home_settings_tab"}) {
    stops.push_back({QString::fromLatin1(tab), tapsTab(tab)});
  }
  // Whatever the selected tab shows comes after its row of tabs.
  stops.insert(stops.end(), tabContent.begin(), tabContent.end());
  return stops;
}
// The scroll area of an account sheet: the arrow keys scroll it.
const Stop sheetScroll() { return {QStringLiteral("sheet_scroll"), {}}; }
// The screens reached before signing in. Each has its opener and its stops in Tab order.
std::vector<ScreenCase> screenCases() {
  return {
      {"introduction",
       [](KeyboardTest& test) { test.fresh(new IntroPage(std::make_shared<app::IntroService>())); },
       {{QStringLiteral("intro_skip"), clicks("intro_skip")},
        {QStringLiteral("intro_main_button"), clicks("intro_main_button")}}},
      {"sign-in",
       openSignIn,
       {field("auth_email_field"),
        field("auth_password_field"),
        {QStringLiteral("auth_password_field_suffix"), togglesObscured("auth_password_field")},
        {QStringLiteral("auth_forgot_password_link/Forgot password?"), shows("auth_error")},
        {QStringLiteral("auth_submit_button"), clicks("auth_submit_button")},
        {QStringLiteral("auth_mode_switch/Don\u2019t have an account? Register"), changesText("auth_mode_switch")}}},
      {"registration",
       [](KeyboardTest& test) {
         // Registration is reached by keyboard: Tab to the mode switch, press Return, then wait
         // 300 ms for the form to change.
         auto* page = new AuthPage;
         test.fresh(page);
         ASSERT_TRUE(test.tabTo(QStringLiteral("auth_mode_switch/Don\u2019t have an account? Register")));
         pressKey(Qt::Key_Return);
         test.wait(300ms);
         // Focus goes back to the page itself, so the walk's tabTo() starts from the page rather
         // than from the mode switch it just pressed.
         page->setFocus();
       },
       {field("auth_email_field"),
        field("auth_password_field"),
        {QStringLiteral("auth_password_field_suffix"), togglesObscured("auth_password_field")},
        field("auth_confirm_password_field"),
        {QStringLiteral("auth_confirm_password_field_suffix"), togglesObscured("auth_confirm_password_field")},
        {QStringLiteral("referral_code_link/Have a referral code? Add it"), changesRoute()},
        {QStringLiteral("auth_submit_button"), clicks("auth_submit_button")},
        {QStringLiteral("auth_legal_notice/Terms of Use"), showsSnackBar()},
        {QStringLiteral("auth_legal_notice/Privacy Policy"), showsSnackBar()},
        {QStringLiteral("auth_mode_switch/Already have an account? Sign in"), changesText("auth_mode_switch")}}},
      {"e-mail code",
       [](KeyboardTest& test) {
         // The code page goes over a sign-in page, so its Back link has a route to return to.
         test.fresh(new AuthPage, new EmailVerifyPage(QStringLiteral("a@b.c"), app::VerifyPurpose::registration, false));
         test.wait(61s);  // the resend link is offered after its countdown
       },
       {field("email_verify_code"),
        {QStringLiteral("email_verify_resend/Resend code"), changesText("email_verify_resend")},
        {QStringLiteral("email_verify_back/Back"), changesRoute()}}},
      {"new password",
       [](KeyboardTest& test) {
         test.fresh(new AuthPage, new ResetPasswordPage(QStringLiteral("a@b.c"), QStringLiteral("123456")));
       },
       {field("reset_new_password_field"),
        {QStringLiteral("reset_new_password_field_suffix"), togglesObscured("reset_new_password_field")},
        field("reset_confirm_password_field"),
        {QStringLiteral("reset_confirm_password_field_suffix"), togglesObscured("reset_confirm_password_field")},
        {QStringLiteral("reset_password_submit_button"), clicks("reset_password_submit_button")}}},
      {"two-factor sign-in",
       [](KeyboardTest& test) {
         test.fresh(new AuthPage, new TwoFactorLoginPage(QStringLiteral("a@b.c"), QStringLiteral("pw 12345")));
       },
       {{QStringLiteral("two_factor_back"), clicks("two_factor_back")},
        field("two_factor_code_field"),
        {QStringLiteral("two_factor_submit_button"), clicks("two_factor_submit_button")}}},
      {"referral code sheet",
       [](KeyboardTest& test) {
         // Two keyboard steps lead to the referral code sheet: switch to registration, then
         // activate the referral link, waiting 600 ms for the sheet.
         auto* page = new AuthPage;
         test.fresh(page);
         ASSERT_TRUE(test.tabTo(QStringLiteral("auth_mode_switch/Don\u2019t have an account? Register")));
         pressKey(Qt::Key_Return);
         test.wait(300ms);
         ASSERT_TRUE(test.tabTo(QStringLiteral("referral_code_link/Have a referral code? Add it")));
         pressKey(Qt::Key_Return);
         test.wait(600ms);
       },
       {field("referral_code_input"), {QStringLiteral("referral_code_done"), clicks("referral_code_done")}}},
      {"no connection",
       [](KeyboardTest& test) {
         // The retry callback finishes at once; the test only checks that the button emits
         // clicked.
         test.fresh(new BadConnectionPage([]() -> QCoro::Task<void> { co_return; }));
       },
       {{QStringLiteral("bad_connection_retry"), clicks("bad_connection_retry")}}},
  };
}

// The home screen with a connected tunnel, one case per sheet tab. Its header and tab stops come
// from homeStops().
std::vector<ScreenCase> homeCases() {
  return {
      {"home, AI tab",
       [](KeyboardTest& test) { test.home("connected", kHomeTabAi); },
       homeStops(false, {{QStringLiteral("ai_status_card"), asksHost("httpRequest")},
                         {QStringLiteral("ai_delete_tile"), changesRoute()}})},
      {"home, AI tab, server ready",
       [](KeyboardTest& test) {
         // The AI status request is scripted to answer "ready" before the home is opened, so the
         // AI tab shows its ready tiles and the restart tile.
         test.script("/api/v1/ai/status", 200, R"({"status":"ready"})");
         test.home("connected", kHomeTabAi);
       },
       homeStops(false, {{QStringLiteral("ai_ready_assistant"), changesRoute()},
                         {QStringLiteral("ai_ready_tips"), changesRoute()},
                         {QStringLiteral("ai_restart_tile"), asksHost("httpRequest")},
                         {QStringLiteral("ai_delete_tile"), changesRoute()}})},
      {"home, Skills tab",
       [](KeyboardTest& test) { test.home("connected", kHomeTabSkills); },
       homeStops(false, {{QStringLiteral("skills_reserve_button"), clicks("skills_reserve_button")},
                         {QStringLiteral("skills_reserve_refresh"), clicks("skills_reserve_refresh")}})},
      {"home, Metrics tab, narrow",
       [](KeyboardTest& test) { test.home("connected", kHomeTabMetrics, QSize(400, 720)); },
       homeStops(true, {})},
      {"home, Settings tab",
       [](KeyboardTest& test) { test.home("connected", kHomeTabSettings); },
       homeStops(false, {{QStringLiteral("settings_ai_model_row"), changesRoute()}})},
  };
}

// What the home screen opens: its sheets, its dialog and the renew page.
std::vector<ScreenCase> overHomeCases() {
  // The three chained calls in each case each lead one step further from the home screen.
  return {
      {"referral sheet",
       [](KeyboardTest& test) {
         // The referral request is answered before the sheet opens, so the sheet is built with a
         // code and counts.
         test.script("/api/v1/referral/me", 200, R"({"code":"QX7K2M","referred_count":3,"rewarded_count":1})");
         test.overHome("referral_gift_button");
       },
       {sheetScroll(),
        {QStringLiteral("referral_code_box"), showsSnackBar()},
        {QStringLiteral("referral_share"), clicks("referral_share")}}},
      {"referral congratulation",
       [](KeyboardTest& test) {
         // The congratulation sheet has no opener among the stops, so it is shown directly over
         // the page.
         VpnHomePage* page = test.home("disconnected");
         ui::detach(ui::showSheet(page, new ReferralCongratsSheet(app::ReferralRole::referrer, page)),
                    QStringLiteral("KeyboardTest"));
         test.wait(600ms);
       },
       {sheetScroll(), {QStringLiteral("referral_congrats_continue"), changesRoute()}}},
      {"profile sheet",
       [](KeyboardTest& test) { test.overHome("home_profile_button"); },
       {sheetScroll(),
        {QStringLiteral("profile_devices_row"), changesRoute()},
        {QStringLiteral("profile_security_row"), changesRoute()},
        {QStringLiteral("profile_notifications_row"), changesRoute()},
        {QStringLiteral("profile_language_row"), changesRoute()},
        {QStringLiteral("profile_help_row"), changesRoute()},
        {QStringLiteral("profile_about_row"), changesRoute()},
        {QStringLiteral("profile_sign_out"), changesRoute()},
        {QStringLiteral("profile_delete_account"), changesRoute()}}},
      {"device-limit dialog",
       [](KeyboardTest& test) {
         // The device-limit dialog is also opened directly, over a disconnected home screen.
         VpnHomePage* page = test.home("disconnected");
         ui::detach(showDeviceLimitDialog(page), QStringLiteral("KeyboardTest"));
         test.wait(600ms);
       },
       {{QStringLiteral("device_limit_new_account"), changesRoute()},
        {QStringLiteral("device_limit_close"), clicks("device_limit_close")}}},
      {"AI model sheet",
       [](KeyboardTest& test) {
         // The model sheet is reached from the Settings tab's row, so the tunnel is connected and
         // that tab is selected first.
         test.home("connected", kHomeTabSettings);
         ASSERT_TRUE(test.tabTo(QStringLiteral("settings_ai_model_row")));
         pressKey(Qt::Key_Return);
         test.wait(600ms);
       },
       {sheetScroll(),
        {QStringLiteral("ai_model_option_lite"), {}},
        {QStringLiteral("ai_model_option_standard"), {}},
        {QStringLiteral("ai_model_option_advanced"), {}}}},
      {"security sheet",
       [](KeyboardTest& test) { test.overProfile("profile_security_row"); },
       {sheetScroll(),
        {QStringLiteral("security_two_factor_row"), changesRoute()},
        {QStringLiteral("security_change_password_row"), changesRoute()}}},
      {"notification settings sheet",
       [](KeyboardTest& test) { test.overProfile("profile_notifications_row"); },
       {sheetScroll(), {QStringLiteral("notifications_switch"), {}}}},
      {"language sheet",
       [](KeyboardTest& test) { test.overProfile("profile_language_row"); },
       {{QStringLiteral("language_automatic"), {}},
        {QStringLiteral("language_en"), {}},
        {QStringLiteral("language_es"), {}},
        {QStringLiteral("language_zh_Hans"), {}},
        {QStringLiteral("language_fa"), {}},
        {QStringLiteral("language_ru"), {}}}},
      {"about sheet",
       [](KeyboardTest& test) { test.overProfile("profile_about_row"); },
       {sheetScroll(),
        {QStringLiteral("about_customer_service"), {}},
        {QStringLiteral("about_privacy"), {}},
        {QStringLiteral("about_terms"), {}}}},
      {"delete-account sheet",
       [](KeyboardTest& test) { test.overProfile("profile_delete_account"); },
       {sheetScroll(),
        field("delete_password_field"),
        {QStringLiteral("delete_password_field_suffix"), togglesObscured("delete_password_field")},
        {QStringLiteral("delete_submit"), clicks("delete_submit")}}},
      {"help page",
       [](KeyboardTest& test) { test.overProfile("profile_help_row"); },
       {{QStringLiteral("help_support_back"), changesRoute()},
        field("help_support_description"),
        field("help_support_email"),
        {QStringLiteral("help_support_send"), clicks("help_support_send")}}},
      {"renew page",
       [](KeyboardTest& test) {
         // The credential request is answered with 403 device_limit_exceeded before the renew page
         // is pushed, and 3 s are given for the page to react.
         test.script("/api/v1/vpn-auth/credential", 403, R"({"error":"device_limit_exceeded"})");
         test.home("disconnected");
         ui::detach(ui::Navigator::of(test.root())->push(new VpnSessionRenewPage), QStringLiteral("KeyboardTest"));
         test.wait(3000ms);
       },
       {{QStringLiteral("renew_back"), changesRoute()}, {QStringLiteral("renew_retry"), clicks("renew_retry")}}},
  };
}

// The walk starts in English, because tabTo() and the exact checks match the English link texts in
// the stop names. The window is resized before the screen is opened.
void KeyboardTest::walk(const ScreenCase& screen, const char* language) {
  setLanguage(QStringLiteral("en"));
  window->resize(kWindowSize);
  screen.open(*this);
  // An ASSERT inside open() only ends the lambda, so a fatal failure is checked here and the walk
  // stops.
  if (HasFatalFailure()) return;
  const std::vector<Stop>& stops = screen.stops;
  ASSERT_TRUE(tabTo(stops.front().name)) << "never reached " << stops.front().name.toStdString() << "; "
                                         << walkFrom(12).toStdString();
  // The names of the links are English: the walk in Persian follows the
  // same stops, so it is checked by widget once the language changed.
  const bool english = QLatin1String(language) == QLatin1String("en");
  // The language changes only after the first stop is focused, so the Persian walk starts from the
  // same widget.
  if (!english) setLanguage(QString::fromLatin1(language));
  QStringList expected;
  QStringList walked;
  // Runs once more than there are stops. The extra round wraps to index 0 and records where the
  // last Tab landed; with 3 stops, rounds 0 to 2 check and press Tab, and round 3 expects the
  // first stop again.
  for (std::size_t i = 0; i <= stops.size(); ++i) {
    const QString want = stops[i % stops.size()].name;
    // Only keys are compared, because Persian link texts differ from the English names.
    expected << want.section(QLatin1Char('/'), 0, 0);
    walked << focusedStop().section(QLatin1Char('/'), 0, 0);
    if (i < stops.size()) {
      SCOPED_TRACE(want.toStdString());
      if (english) {
        EXPECT_EQ(focusedStop(), want);
      }
      // Every stop must be in view with its focus ring before Tab moves on.
      expectVisibleStop(window);
      tab();
    }
  }
  // The whole order, including the wrap, is compared in one list, so a failure shows both
  // sequences side by side.
  EXPECT_EQ(walked, expected);
  // Focus is back on the first stop here, so one Shift+Tab must land on the last.
  tab(false);
  EXPECT_EQ(focusedStop().section(QLatin1Char('/'), 0, 0), stops.back().name.section(QLatin1Char('/'), 0, 0))
      << "Shift+Tab goes back round";
}

// The screen is opened afresh for each key, so what Return did, such as a route it pushed, cannot
// hide what Space does.
void KeyboardTest::activate(const ScreenCase& screen, const Stop& stop) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "with Return" : "with Space");
    window->resize(kWindowSize);
    screen.open(*this);
    // A fatal failure inside open() ends the case here instead of tabbing on a screen that was
    // never reached.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(stop.name)) << walkFrom(12).toStdString();
    // The effect is armed after the stop is focused but before the key, so it records the state
    // from just before activation.
    const std::function<bool()> happened = stop.effect(*this);
    pressKey(key);
    // 400 ms on the test clock lets the click, the route change or the host call finish before the
    // check.
    wait(400ms);
    EXPECT_TRUE(happened());
  }
}

// A test's name from a screen's or a stop's: its letters and digits, each
// run of anything else one underscore.
std::string testName(const std::string& text) {
  // Example: "home, AI tab" plus "_en" gives "home_AI_tab_en". The comma and the space after it
  // collapse into one underscore.
  std::string name;
  for (const char c : text) {
    // The cast to unsigned char keeps std::isalnum defined for bytes of non-ASCII text such as the
    // curly apostrophe. Each such byte counts as "anything else".
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  // A trailing separator, such as the '?' of "Forgot password?", leaves an underscore, and that
  // underscore is dropped here.
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// One case of each screen and language; one of each stop that acts, so every
// case stays a few seconds long on a slow machine.
struct WalkCase {
  // The whole screen case is copied into the parameter, opener and stops included.
  ScreenCase screen;
  const char* language;
  // Lets gtest print the parameter as "sign-in in fa" instead of raw bytes.
  friend void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.screen.name << " in " << c.language; }
};
struct ActivationCase {
  ScreenCase screen;
  Stop stop;
  friend void PrintTo(const ActivationCase& c, std::ostream* out) {
    *out << c.screen.name << ": " << c.stop.name.toStdString();
  }
};

// The language is the outer loop, so every English case comes before every Persian one.
std::vector<WalkCase> walks(const std::vector<ScreenCase>& screens) {
  std::vector<WalkCase> cases;
  for (const char* language : {"en", "fa"}) {
    for (const ScreenCase& screen : screens) cases.push_back({screen, language});
  }
  return cases;
}
// `sharedOnce`: a stop of several screens (the home header) is pressed on
// the first only.
std::vector<ActivationCase> activations(const std::vector<ScreenCase>& screens, bool sharedOnce = false) {
  std::vector<ActivationCase> cases;
  std::set<QString> done;
  for (const ScreenCase& screen : screens) {
    for (const Stop& stop : screen.stops) {
      if (!stop.effect || (!done.insert(stop.name).second && sharedOnce)) continue;
      cases.push_back({screen, stop});
    }
  }
  return cases;
}

// Each fixture takes one parameter type; the four suites below share them.
class KeyboardWalkTest : public KeyboardTest, public testing::WithParamInterface<WalkCase> {};
class KeyboardActivationTest : public KeyboardTest, public testing::WithParamInterface<ActivationCase> {};

std::string walkName(const testing::TestParamInfo<WalkCase>& info) {
  return testName(std::string(info.param.screen.name) + "_" + info.param.language);
}
// Example: "sign-in" with "auth_forgot_password_link/Forgot password?" gives
// "sign_in_auth_forgot_password_link_Forgot_password", which is unique and uses only characters
// gtest accepts.
std::string activationName(const testing::TestParamInfo<ActivationCase>& info) {
  return testName(std::string(info.param.screen.name) + "_" + info.param.stop.name.toStdString());
}

TEST_P(KeyboardWalkTest, TabReachesEveryActionInOrderAndRoundAgainWhereItCanBeSeen) {
  walk(GetParam().screen, GetParam().language);
}
TEST_P(KeyboardActivationTest, ReturnAndSpaceActivateTheFocusedButtonOrLink) {
  activate(GetParam().screen, GetParam().stop);
}

INSTANTIATE_TEST_SUITE_P(StartScreens, KeyboardWalkTest, testing::ValuesIn(walks(screenCases())), walkName);
INSTANTIATE_TEST_SUITE_P(StartScreens, KeyboardActivationTest, testing::ValuesIn(activations(screenCases())),
                         activationName);
INSTANTIATE_TEST_SUITE_P(HomeScreen, KeyboardWalkTest, testing::ValuesIn(walks(homeCases())), walkName);
// Only the home cases pass sharedOnce, because their header and tabs repeat across all five
// screens.
INSTANTIATE_TEST_SUITE_P(HomeScreen, KeyboardActivationTest, testing::ValuesIn(activations(homeCases(), true)),
                         activationName);
INSTANTIATE_TEST_SUITE_P(WhatTheHomeScreenOpens, KeyboardWalkTest, testing::ValuesIn(walks(overHomeCases())),
                         walkName);
INSTANTIATE_TEST_SUITE_P(WhatTheHomeScreenOpens, KeyboardActivationTest,
                         testing::ValuesIn(activations(overHomeCases())), activationName);

// What Escape closes, opened over the home screen.
struct Overlay {
  // `name` is also turned into the test's name through testName().
  const char* name;
  std::function<void(KeyboardTest&)> open;
  friend void PrintTo(const Overlay& overlay, std::ostream* out) { *out << overlay.name; }
};
class KeyboardEscapeTest : public KeyboardTest, public testing::WithParamInterface<Overlay> {};

// The keyboard test's fixture with a parameter that opens one overlay over the home screen.
TEST_P(KeyboardEscapeTest, EscapeClosesTheTopSheetOrDialog) {
  window->resize(kWindowSize);
  GetParam().open(*this);
  if (HasFatalFailure()) return;
  // Taken after the overlay is open; at least the home page and the overlay must be on the
  // navigator.
  const int depth = this->depth();
  ASSERT_GE(depth, 2);
  pressKey(Qt::Key_Escape);
  wait(600ms);
  // Exactly one route goes. For a sheet over a sheet, only the language sheet closes and the
  // profile sheet stays.
  EXPECT_EQ(this->depth(), depth - 1);
  // The keys go on to what is on top now.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // The focus must be on the new top route or inside it, so keys keep working after Escape.
  EXPECT_TRUE(topRoute()->isAncestorOf(QApplication::focusWidget()) || topRoute() == QApplication::focusWidget());
}

// The four overlays are the referral sheet, the profile sheet, the device-limit dialog and the
// language sheet over the profile sheet.
INSTANTIATE_TEST_SUITE_P(
    OverTheHomeScreen, KeyboardEscapeTest,
    testing::Values(
        Overlay{"referral sheet", [](KeyboardTest& test) { test.overHome("referral_gift_button"); }},
        Overlay{"profile sheet", [](KeyboardTest& test) { test.overHome("home_profile_button"); }},
        Overlay{"device-limit dialog",
                [](KeyboardTest& test) {
                  ui::detach(showDeviceLimitDialog(test.home("disconnected")), QStringLiteral("KeyboardTest"));
                  test.wait(600ms);
                }},
        Overlay{"a sheet over a sheet",
                [](KeyboardTest& test) {
                  test.overHome("home_profile_button");
                  ASSERT_TRUE(test.tabTo(QStringLiteral("profile_language_row")));
                  pressKey(Qt::Key_Return);
                  test.wait(600ms);
                }}),
    [](const testing::TestParamInfo<Overlay>& info) { return testName(info.param.name); });

// The connect button's ring goes round its circle once connected: clear of
// the header's greeting and buttons above it and of the status text and the
// sheet below it.
struct RingCase {
  // Drives both the Persian layout and, with `size`, the header's narrow or wide arrangement.
  const char* language;
  QSize size;
  friend void PrintTo(const RingCase& c, std::ostream* out) { *out << c.language << " at " << c.size.width(); }
};
class KeyboardRingTest : public KeyboardTest, public testing::WithParamInterface<RingCase> {};

TEST_P(KeyboardRingTest, TheConnectButtonsRingClearsTheHeaderAndTheSheet) {
  setLanguage(QString::fromLatin1(GetParam().language));
  // The Metrics tab on a connected tunnel at the case's window size.
  VpnHomePage* page = home("connected", kHomeTabMetrics, GetParam().size);
  ASSERT_TRUE(tabTo(QStringLiteral("home_connect_button")));
  expectVisibleStop(window);
  // The ring is read after expectVisibleStop() has checked it, and its geometry is compared with
  // rectangles mapped into window coordinates.
  ui::FocusRing* ring = ui::FocusRing::current();
  ASSERT_NE(ring, nullptr);
  const QRect drawn = ring->geometry();
  const auto inWindow = [this](const QWidget* widget) { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); };
  // Only the header's direct children are checked, and hidden ones are skipped, since they draw
  // nothing the ring could cover.
  for (QWidget* part : page->header()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!part->isVisible()) continue;
    QRect area = inWindow(part);
    // A part that is a FocusArea is measured by the area it reports, mapped into the window and
    // rounded outwards by toAlignedRect(), not by its whole widget rectangle.
    if (auto* focusArea = dynamic_cast<ui::FocusArea*>(part)) {
      area = focusArea->focusArea().translated(part->mapTo(window, QPoint(0, 0))).toAlignedRect();
    }
    EXPECT_FALSE(drawn.intersects(area)) << part->objectName().toStdString();
  }
  EXPECT_FALSE(drawn.intersects(inWindow(page->statusText()))) << "status text";
  EXPECT_FALSE(drawn.intersects(inWindow(page->sheet()))) << "sheet";
}

// Two widths by two languages, each a separate case.
INSTANTIATE_TEST_SUITE_P(NarrowAndWide, KeyboardRingTest,
                         testing::Values(RingCase{"en", QSize(400, 720)}, RingCase{"en", QSize(900, 720)},
                                         RingCase{"fa", QSize(400, 720)}, RingCase{"fa", QSize(900, 720)}),
                         [](const testing::TestParamInfo<RingCase>& info) {
                           // Yields names such as "fa_400"; widths alone tell narrow from wide.
                           return std::string(info.param.language) + "_" + std::to_string(info.param.size.width());
                         });

}  // namespace
}  // namespace quenvex::screens::test
