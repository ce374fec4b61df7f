// Device verification over the host's and the service's answers: which
// requests go out, which screen follows, what the error view offers, and
// what each retry repeats.

#include "keyboard_walk.h"
#include "lock_test_support.h"
#include "prefs/preferences.h"
#include "screen_fixture.h"
#include "screens/start/bad_connection_page.h"
#include "screens/start/lock_screen.h"
#include "services/app_state.h"
#include "services/push_notification_service.h"
#include "services/server_groups_service.h"
#include "services/user_dynamic_config_service.h"
#include "ui/buttons.h"
#include "ui/text.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;
using engine::MethodError;
using engine::MethodSuccess;

// Host channel names that answers are registered under: backendUnreachable fails every
// "httpRequest" on kVpn, and pushSettingOn answers the permission and token methods on kPush.
const std::string kVpn = "run.vobu.quenvex/vpn";
const std::string kPush = "run.vobu.quenvex/push";

// Each test gets a fresh public key file, settings aimed at test origins, and the test storage and
// HTTPS doubles installed as the defaults; TearDown puts the saved settings back.
class LockScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // QTemporaryDir can fail to create its directory, and every later path in SetUp depends on it.
    ASSERT_TRUE(assets_.isValid());
    QFile key(QDir(assets_.path()).filePath(QStringLiteral("device_public_key.hex")));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(signer_.publicKeyHex());
    key.close();
    // Starts from the saved settings so that fields not overridden here keep their values.
    app::AppSettings settings = saved_;
    settings.apiOrigin = QUrl(QStringLiteral("https://api.quenvex.test"));
    settings.assetsDir = assets_.path();
    settings.directProbeUrl = QUrl(QStringLiteral("https://probe.test/generate_204"));
    app::AppSettings::set(settings);
    securestore::SecureStorage::setDefaultInstance(storage_);
    // Fresh in-memory preferences each test, so a push-enabled flag written by one test is not
    // seen by the next.
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
    app::DirectHttps::setDefaultInstance(https_);
    app::UserDynamicConfigService::instance().reset();
    // Expires 3600 seconds after the fixture clock's now; the expired case signs with now() - 1
    // instead.
    secret_ = signer_.deviceSecret(now() + 3600);
    // Default device-secret answer: status 200 with the valid secret as token. Tests replace it
    // with {0, {}} for a transport failure or {500, "{}"} for a refusal.
    https_->secretAnswer = {200, QStringLiteral(R"({"token":"%1"})").arg(validSecret()).toUtf8()};
  }
  void TearDown() override {
    ScreenTest::TearDown();
    app::DirectHttps::setDefaultInstance(nullptr);
    // A fresh in-memory storage rather than null is left installed once this fixture's storage_ is
    // gone.
    securestore::SecureStorage::setDefaultInstance(std::make_shared<securestore::InMemorySecureStorage>());
    app::UserDynamicConfigService::instance().reset();
    app::AppSettings::set(saved_);
  }

  qint64 now() const { return clock.now().toSecsSinceEpoch(); }
  // Valid for an hour from the test's start.
  QString validSecret() const { return secret_; }

  // Only after these answers exist does a first launch post to the SNS register endpoint and store
  // the enabled preference.
  void pushSettingOn() {
    host.answer(kPush, "notificationPermissionStatus", MethodSuccess{"authorized"});
    host.answer(kPush, "requestPushToken", MethodSuccess{"push-token"});
  }
  // Every API request through the host fails in transport.
  void backendUnreachable() {
    host.answer(kVpn, "httpRequest", MethodError{"quenvex_api_failed", "HTTP request failed", {}});
  }
  // Counts host "httpRequest" calls whose "path" argument is the health endpoint; any other
  // httpRequest call is counted as a config request in the no-connection test.
  int healthProbes() const {
    int count = 0;
    for (const auto& call : host.callsOf("httpRequest")) {
      if (app::test::member(call.arguments, "path") == engine::EncodableValue("/api/v1/health")) ++count;
    }
    return count;
  }

  // Opens the screen and lets the check run, retries' pauses included.
  LockScreen* start() {
    auto* screen = new LockScreen;
    open(screen);
    settle();
    return screen;
  }
  // Two seconds of fixture time cover the check, including the pauses between retries.
  void settle() { advance(2000ms); }

  QString routeKey() const { return top() ? top()->objectName() : QStringLiteral("<none>"); }
  // The shown widget of `key` (removed routes linger hidden until deleted).
  template <typename T = QWidget>
  T* visible(const char* key) const {
    // findChildren searches the whole window by objectName, and the first visible match wins,
    // because hidden leftovers of removed routes share the name.
    for (T* widget : window->findChildren<T*>(QString::fromLatin1(key))) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  bool shown(const char* key) const { return visible(key) != nullptr; }
  QString errorText() const {
    auto* text = visible<ui::Text>("lock_error");
    // An empty QString when no error text is shown, which is what the retry test compares with "".
    return text ? text->text() : QString();
  }
  void press(const char* key) {
    auto* button = visible<QAbstractButton>(key);
    ASSERT_TRUE(button && button->isVisible()) << key;
    // Only pumps events, without advancing time, so tests can see the state right after the press,
    // such as the spinner, before settle() lets the check finish.
    click(button);
    pump();
  }

  // Read at construction, before SetUp changes anything, so it holds the settings from outside the
  // test.
  const app::AppSettings saved_ = app::AppSettings::current();
  QTemporaryDir assets_;
  SigningKey signer_;
  QString secret_;
  // Shared with the defaults installed in SetUp, so changes a test makes here are what the screen
  // reads and posts through.
  std::shared_ptr<TestStorage> storage_ = std::make_shared<TestStorage>();
  std::shared_ptr<TestHttps> https_ = std::make_shared<TestHttps>();
};

TEST_F(LockScreenTest, FirstLaunchFetchesOneSecretRegistersPushOnlyWhenOnThenSignsIn) {
  // The off round must run first: pushSettingOn's answers stay registered for the rest of the
  // test.
  for (const bool pushOn : {false, true}) {
    SCOPED_TRACE(pushOn ? "push setting on" : "push setting off");
    storage_->items.clear();
    https_->posts.clear();
    if (pushOn) pushSettingOn();
    start();
    // One device-secret post per launch; posts are cleared at the top of each round, so the count
    // is per round.
    EXPECT_EQ(https_->postsTo("/api/v1/device-secret"), 1);
    EXPECT_EQ(https_->postsTo("/api/v1/push/sns/register"), pushOn ? 1 : 0);
    EXPECT_EQ(storage_->items["device_secret_v2"], validSecret());
    EXPECT_EQ(app::AppState::instance().deviceSecret, validSecret());
    EXPECT_EQ(routeKey(), "auth_page") << logs.join('\n').toStdString();
    if (pushOn) {
      EXPECT_EQ(prefs::Preferences::defaultInstance()->get(app::PushNotificationService::kEnabledKey),
                prefs::PreferenceValue(true));
    }
  }
}

TEST_F(LockScreenTest, FailuresShowTheirTextAndOfferRetryAsTheyShould) {
  // arrange sets up one failure; text and retry are the expected error and whether retry is
  // offered; console is a log line that must appear, or empty when none is checked.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString text;
    bool retry;
    QString console;
  };
  const std::vector<Case> cases = {
      {"stored secret badly signed",
       [this] { storage_->items["device_secret_v2"] = validSecret().chopped(4) + "AAAA"; },
       "This device is no longer authorized. Please contact support.", false,
       "LockScreen Stored device secret refused, this device is no longer authorized: its signature does not "
       "verify with the device public key (signed by another key)"},
      {"stored secret expired",
       [this] { storage_->items["device_secret_v2"] = signer_.deviceSecret(now() - 1); },
       "This device is no longer authorized. Please contact support.", false,
       "LockScreen Stored device secret refused, this device is no longer authorized: it has expired (or "
       "carries no expiry)"},
      {"item present but unreadable",
       [this] {
         storage_->items["device_secret_v2"] = validSecret();
         storage_->unreadable = true;
       },
       "Biometric authentication failed. Please try again.", true, {}},
      {"keychain refuses",
       [this] { storage_->failReads = true; },
       "Biometric authentication failed. Please try again.", true,
       "LockScreen PlatformException in _checkDeviceSecret: the keyring is locked"},
      {"device-secret request fails in transport",
       [this] { https_->secretAnswer = {0, {}}; },
       "An unexpected error occurred. Please try again.", true,
       "LockScreen Unexpected error in _checkDeviceSecret: connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *storage_ = TestStorage();
    https_->posts.clear();
    logs.clear();
    c.arrange();
    auto* screen = start();
    EXPECT_EQ(routeKey(), "lock_screen");
    EXPECT_EQ(errorText(), c.text);
    EXPECT_FALSE(shown("lock_spinner"));
    EXPECT_EQ(shown("lock_retry"), c.retry);
    if (!c.console.isEmpty()) {
      EXPECT_TRUE(logs.contains(c.console)) << logs.join('\n').toStdString();
    }
    // Removes this case's screen before the next case opens its own.
    navigator->pop();
    pump();
    (void)screen;
  }
}

TEST_F(LockScreenTest, RetryAfterAnUnreadableItemShowsTheSpinnerAndReadsAgain) {
  storage_->items["device_secret_v2"] = validSecret();
  storage_->unreadable = true;
  start();
  const int reads = storage_->reads;
  // The first check must have read the keychain, or the later comparison proves nothing.
  ASSERT_GT(reads, 0);
  press("lock_retry");
  // The spinner replaces the error as soon as retry is pressed, before any time passes.
  EXPECT_TRUE(shown("lock_spinner"));
  EXPECT_EQ(errorText(), "");
  settle();
  EXPECT_GT(storage_->reads, reads);
  EXPECT_EQ(errorText(), "Biometric authentication failed. Please try again.");
  // The keychain answers this time: on to the stored session's absence.
  storage_->unreadable = false;
  press("lock_retry");
  settle();
  EXPECT_EQ(routeKey(), "auth_page");
  // The stored secret was valid, so no new secret is fetched; with no auth_token stored, sign-in
  // follows.
  EXPECT_EQ(https_->postsTo("/api/v1/device-secret"), 0);
}

// With the keyboard alone: Tab reaches the retry offered after a failure,
// where it can be seen with its focus ring, and Return or Space retries.
TEST_F(LockScreenTest, TheRetryIsReachedWithTabAndPressedWithReturnOrSpace) {
  window->activateWindow();  // focus is only real in the active window
  storage_->items["device_secret_v2"] = validSecret();
  storage_->unreadable = true;
  start();
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
    ASSERT_TRUE(shown("lock_retry"));
    // Presses Tab at least once (the i == 0 term) and at most five times, stopping once the retry
    // holds the focus.
    for (int i = 0; i < 5 && (i == 0 || focusedStop() != QStringLiteral("lock_retry")); ++i) {
      pressKey(Qt::Key_Tab);
      pump();
    }
    ASSERT_EQ(focusedStop(), QStringLiteral("lock_retry"));
    expectVisibleStop(window);
    // With the retry as the only stop, Tab must wrap back to it rather than leave the screen.
    pressKey(Qt::Key_Tab);
    pump();
    EXPECT_EQ(focusedStop(), QStringLiteral("lock_retry")) << "the only stop: Tab stays on it";
    // More keychain reads after the key press show that the key ran the check again.
    const int reads = storage_->reads;
    pressKey(key);
    settle();
    EXPECT_GT(storage_->reads, reads);
  }
}

TEST_F(LockScreenTest, WithATokenEitherProbeOpensHome) {
  storage_->items["device_secret_v2"] = validSecret();
  const QString token = sessionToken(now() + 3600);
  storage_->items["auth_token"] = token;
  backendUnreachable();
  start();
  EXPECT_EQ(routeKey(), "vpn_home_page");
  EXPECT_EQ(app::AppState::instance().authToken, token);
  // Every API call fails, so at least the first health probe and its single retry go through the
  // host before the direct probe decides.
  EXPECT_GE(healthProbes(), 2) << "tried and retried once";
  // One direct probe over HTTPS answered, and that alone opens home.
  EXPECT_EQ(https_->gets.size(), 1);
}

TEST_F(LockScreenTest, BothProbesFailingShowsNoConnectionWhoseRetryRepeatsOnlyTheProbes) {
  storage_->items["device_secret_v2"] = validSecret();
  storage_->items["auth_token"] = sessionToken(now() + 3600);
  backendUnreachable();
  https_->webReachable = false;
  start();
  EXPECT_EQ(routeKey(), "lock_screen");
  ASSERT_TRUE(shown("bad_connection_page"));
  EXPECT_FALSE(shown("lock_title"));
  const int reads = storage_->reads;
  const int probes = healthProbes();
  // Host requests other than health probes; if this count is unchanged after retry, the config
  // refresh did not run again.
  const auto configRequests = host.callsOf("httpRequest").size() - probes;
  press("bad_connection_retry");
  settle();
  EXPECT_GT(healthProbes(), probes);
  // One direct probe per attempt: the first check and one retry.
  EXPECT_EQ(https_->gets.size(), 2);
  EXPECT_EQ(storage_->reads, reads) << "no second device check";
  EXPECT_EQ(host.callsOf("httpRequest").size() - healthProbes(), configRequests) << "no second config refresh";
  EXPECT_TRUE(shown("bad_connection_page"));
  // The open web answers now: home.
  https_->webReachable = true;
  press("bad_connection_retry");
  settle();
  EXPECT_EQ(routeKey(), "vpn_home_page");
}

TEST_F(LockScreenTest, RefusedDeviceSecretShowsNoConnectionWhoseRetryRunsTheWholeCheck) {
  // A 500 refusal leads to the no-connection page, not to the device-not-authorized error.
  https_->secretAnswer = {500, "{}"};
  start();
  ASSERT_TRUE(shown("bad_connection_page"));
  EXPECT_TRUE(logged("LockScreen DeviceSecretException: Server returned 500 for device-secret request"));
  EXPECT_EQ(https_->postsTo("/api/v1/device-secret"), 1);
  press("bad_connection_retry");
  EXPECT_TRUE(shown("lock_spinner")) << "the spinner view replaces the page at once";
  EXPECT_FALSE(shown("bad_connection_page"));
  // Switched back before settle, so the second device-secret post in the rerun check succeeds.
  https_->secretAnswer = {200, QStringLiteral(R"({"token":"%1"})").arg(validSecret()).toUtf8()};
  settle();
  EXPECT_EQ(https_->postsTo("/api/v1/device-secret"), 2);
  EXPECT_EQ(routeKey(), "auth_page");
}

TEST_F(LockScreenTest, ExpiredTokenIsDiscardedAndSignInFollows) {
  storage_->items["device_secret_v2"] = validSecret();
  // A token expiring at the current second is treated as expired: it is removed from storage and
  // AppState, and sign-in follows.
  storage_->items["auth_token"] = sessionToken(now());
  start();
  EXPECT_EQ(routeKey(), "auth_page");
  EXPECT_FALSE(storage_->items.contains("auth_token"));
  EXPECT_EQ(app::AppState::instance().authToken, std::nullopt);
}

TEST_F(LockScreenTest, RemovedWhileCheckingTouchesNothing) {
  storage_->items["device_secret_v2"] = validSecret();
  auto* screen = new LockScreen;
  open(screen);
  ASSERT_EQ(routeKey(), "lock_screen");
  // Popped before any time passes, so the check finishes after its screen is gone; it must push no
  // route and must not set the device secret.
  navigator->pop();
  settle();
  EXPECT_EQ(navigator->depth(), 0);
  EXPECT_EQ(app::AppState::instance().deviceSecret, std::nullopt);
}

}  // namespace
}  // namespace quenvex::screens::test
