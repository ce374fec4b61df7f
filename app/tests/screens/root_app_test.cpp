// The root widget: the notification tap before and after the navigator
// exists, session invalidation over open sheets, the throttled refresh when
// the application turns active, the desktop's text scale, links that are
// only logged, the language switch, and nothing left registered once the
// root is gone.
#include <QFileOpenEvent>
#include <QGuiApplication>

#include "desktop/desktop_preferences.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "lock_test_support.h"
#include "main/quenvex_app.h"
#include "prefs/preferences.h"
#include "screen_fixture.h"
#include "services/app_locale_controller.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/session_manager.h"
#include "services/user_dynamic_config_service.h"
#include "ui/detach.h"
#include "ui/navigator.h"
#include "ui/style.h"

namespace quenvex::app::test {
namespace {

using namespace std::chrono_literals;
using screens::test::sessionToken;
using screens::test::TestHttps;
using screens::test::TestStorage;

// Values as the desktop gives them, unclamped, changed by hand.
class RawDesktop final : public desktop::DesktopPreferences {
 public:
  // Both values go out exactly as set, with no clamping, so the root's own clamping is what the
  // tests observe.
  bool reducedMotion() const override { return motion; }
  double textScale() const override { return scale; }
  void change(bool reduced, double textScale) {
    motion = reduced;
    scale = textScale;
    // Both fields are written before the notification, so a listener always sees the new motion
    // flag and the new scale together.
    notifyChanged();
  }
  bool motion = false;
  double scale = 1.0;
};

// A home that counts the language changes it is sent.
class Home final : public QWidget {
 public:
  Home() { setObjectName(QStringLiteral("home")); }
  int languageChanges = 0;

 protected:
  void changeEvent(QEvent* event) override {
    // Only language changes are counted; every event still reaches QWidget, so the home keeps its
    // normal handling.
    if (event->type() == QEvent::LanguageChange) ++languageChanges;
    QWidget::changeEvent(event);
  }
};

// Each test gets in-memory preferences, the scripted storage and HTTPS client, and a fresh
// configuration service. The root is built only when a test calls makeRoot, so a test can act
// before it exists.
class RootTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
    securestore::SecureStorage::setDefaultInstance(storage_);
    // The device-secret POST answers 500 rather than failing in transport, so a device check
    // started here gets an error answer.
    https_->secretAnswer = {500, "{}"};
    DirectHttps::setDefaultInstance(https_);
    UserDynamicConfigService::instance().reset();
  }
  void TearDown() override {
    // The root goes first and its pending events are run before the defaults are swapped back, so
    // nothing it leaves queued reaches the replaced services.
    root_.reset();
    pump();
    DirectHttps::setDefaultInstance(nullptr);
    securestore::SecureStorage::setDefaultInstance(std::make_shared<securestore::InMemorySecureStorage>());
    UserDynamicConfigService::instance().reset();
    // Resets the environment to no reduced motion and a scale of 1.0, since the desktop test and
    // the root change it.
    ui::Environment::instance().set(false, 1.0);
    ServicesTest::TearDown();
  }

  QuenvexApp& makeRoot() {
    // The factory records the home it builds, so a test can check that a language change kept the
    // same widget.
    root_ = std::make_unique<QuenvexApp>(controller_, desktop_, [this] {
      home_ = new Home;
      return home_;
    });
    root_->resize(800, 600);
    root_->show();
    pump();
    return *root_;
  }
  void pump() {
    // A fixed five rounds, not a run until idle, so work that keeps posting new events cannot hang
    // a test.
    for (int round = 0; round < 5; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }
  QString topKey() const {
    ui::Navigator* navigator = ui::navigatorKey();
    return navigator && navigator->top() ? navigator->top()->objectName() : QStringLiteral("<none>");
  }
  int configRequests() const {
    int count = 0;
    // Counts only host calls whose path is the configuration path; other HTTP requests made by the
    // root are ignored.
    for (const auto& call : host.callsOf("httpRequest")) {
      if (member(call.arguments, "path") == engine::EncodableValue(UserDynamicConfigService::kPath)) ++count;
    }
    return count;
  }
  // Emits the signal as if the window system had done so, without changing the real application
  // state.
  static void resume() { emit qGuiApp->applicationStateChanged(Qt::ApplicationActive); }

  AppLocaleController controller_;
  std::shared_ptr<RawDesktop> desktop_ = std::make_shared<RawDesktop>();
  std::shared_ptr<TestStorage> storage_ = std::make_shared<TestStorage>();
  std::shared_ptr<TestHttps> https_ = std::make_shared<TestHttps>();
  std::unique_ptr<QuenvexApp> root_;
  Home* home_ = nullptr;
};

// A tap before the navigator exists is dropped, not queued: after the root is built the top is
// still the home. Only a second tap pushes the renew page, on top of the home, for a depth of 2.
TEST_F(RootTest, NotificationTapDoesNothingBeforeTheNavigatorAndPushesTheRenewPageAfter) {
  ASSERT_EQ(ui::navigatorKey(), nullptr);
  routeNotificationTap();
  pump();
  makeRoot();
  EXPECT_EQ(topKey(), "home");
  routeNotificationTap();
  pump();
  EXPECT_EQ(topKey(), "vpn_session_renew_page");
  EXPECT_EQ(ui::navigatorKey()->depth(), 2);
}

// A sheet and a dialog over the home make a depth of 3. Invalidation pops them all, so only the
// lock screen remains, with the token gone from both the state and the storage.
TEST_F(RootTest, SessionInvalidationWithSheetsOpenLeavesOnlyDeviceVerification) {
  makeRoot();
  auto& state = AppState::instance();
  state.authToken = sessionToken(1'900'000'000);
  storage_->items["auth_token"] = *state.authToken;
  ui::Navigator* navigator = ui::navigatorKey();
  ui::detach(navigator->push(new QWidget, ui::RouteKind::Sheet));
  ui::detach(navigator->push(new QWidget, ui::RouteKind::Dialog));
  pump();
  ASSERT_EQ(navigator->depth(), 3);
  runVoid(SessionManager::instance().invalidateSession());
  pump();
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_EQ(topKey(), "lock_screen");
  EXPECT_EQ(state.authToken, std::nullopt);
  EXPECT_FALSE(storage_->items.contains("auth_token"));
  // The new device check has begun (and finds no connection here).
  for (int step = 0; step < 20; ++step) {
    // Twenty steps of 20ms move the clock 400ms, well past the storage's 10ms read delay, which
    // lets the check go as far as exactly one device-secret POST.
    clock.advance(20ms);
    pump();
  }
  EXPECT_EQ(https_->postsTo("/api/v1/device-secret"), 1);
}

// The keyring refuses to remove the token, yet the navigator still falls back to the lock screen
// alone, the failure is logged, and loading the token afterwards gives nothing.
TEST_F(RootTest, AKeyringThatWillNotDeleteTheTokenStillEndsAtDeviceVerification) {
  auto keyring = std::make_shared<securestore::InMemorySecureStorage>();
  securestore::SecureStorage::setDefaultInstance(keyring);
  makeRoot();
  auto& state = AppState::instance();
  state.authToken = sessionToken(1'900'000'000);
  runVoid(keyring->write(QStringLiteral("auth_token"), *state.authToken));
  keyring->failOperation(securestore::InMemorySecureStorage::Operation::Remove);
  ui::detach(ui::navigatorKey()->push(new QWidget, ui::RouteKind::Sheet));
  pump();
  runVoid(SessionManager::instance().invalidateSession());
  pump();
  EXPECT_EQ(ui::navigatorKey()->depth(), 1);
  EXPECT_EQ(topKey(), "lock_screen");
  EXPECT_TRUE(logged(QStringLiteral("QuenvexApp [session] stored token not cleared: ")));
  // The next start does not sign the ended session in again.
  EXPECT_EQ(runTask(AuthService().loadToken()), std::nullopt);
}

// The first resume at t=0 asks once. The resume at t=10s falls inside 30 seconds and asks nothing.
// The one at t=35s is past the window and asks again. Turning inactive never asks.
TEST_F(RootTest, TurningActiveTwiceWithin30SecondsAsksForTheConfigurationOnce) {
  makeRoot();
  AppState::instance().authToken = sessionToken(1'900'000'000);
  AppState::instance().deviceSecret = QStringLiteral("device.secret");
  const int before = configRequests();
  resume();
  pump();
  clock.advance(10s);
  resume();
  pump();
  EXPECT_EQ(configRequests(), before + 1);
  clock.advance(25s);
  resume();
  pump();
  EXPECT_EQ(configRequests(), before + 2);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  pump();
  EXPECT_EQ(configRequests(), before + 2);
}

// A desktop scale of 1.6 reaches the screens as 1.3, 0.8 as 1.0, and 1.2 unchanged. After the
// first value, each change arrives without a pump.
TEST_F(RootTest, DesktopPreferencesReachTheScreensWithTheTextScaleClamped) {
  desktop_->change(true, 1.6);
  makeRoot();
  EXPECT_TRUE(ui::Environment::instance().reducedMotion());
  EXPECT_DOUBLE_EQ(ui::Environment::instance().textScale(), 1.3);
  desktop_->change(false, 0.8);
  EXPECT_FALSE(ui::Environment::instance().reducedMotion());
  EXPECT_DOUBLE_EQ(ui::Environment::instance().textScale(), 1.0);
  desktop_->change(false, 1.2);
  EXPECT_DOUBLE_EQ(ui::Environment::instance().textScale(), 1.2);
}

TEST_F(RootTest, LinksAreOnlyLogged) {
  makeRoot();
  // A file-open event posted to the application carries the link, as the desktop delivers one.
  QCoreApplication::postEvent(qApp, new QFileOpenEvent(QUrl(QStringLiteral("quenvex://open/settings"))));
  pump();
  EXPECT_TRUE(logs.contains("QuenvexApp Deep link: quenvex://open/settings")) << logs.join('\n').toStdString();
  EXPECT_EQ(ui::navigatorKey()->depth(), 1);
  struct Case {
    QStringList arguments;
    std::optional<QString> link;
  };
  const std::vector<Case> cases = {
      {{"quenvex"}, std::nullopt},
      {{"quenvex", "--verbose", "quenvex://a"}, "quenvex://a"},
      {{"quenvex", "-x", ""}, std::nullopt},
  };
  // Without an argument there is no link. A link after an option is found. An empty argument gives
  // no link.
  for (const Case& c : cases) EXPECT_EQ(initialLink(c.arguments), c.link) << c.arguments.join(' ').toStdString();
}

// Switching to Persian mirrors both the root and the home and sends the home exactly one
// LanguageChange, while the same home stays in place. Switching to zh Hans turns the layout back
// to left-to-right, with the canonical locale "zh_Hans".
TEST_F(RootTest, LanguageChangeRetranslatesInPlaceAndMirrorsPersian) {
  auto& root = makeRoot();
  Home* home = home_;
  EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight);
  const int before = home->languageChanges;
  runVoid(controller_.setLocale(Locale(u"fa")));
  pump();
  EXPECT_EQ(root.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(home->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(l10n(home)->canonicalLocale, "fa");
  EXPECT_EQ(home->languageChanges, before + 1);
  EXPECT_EQ(home_, home) << "nothing rebuilt";
  runVoid(controller_.setLocale(Locale(u"zh", u"Hans")));
  pump();
  EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(l10n(home)->canonicalLocale, "zh_Hans");
}

// Once the root is gone, the navigator key is null. Invalidating the session still clears the
// token in the state, but the late link is not logged and the desktop's reduced motion never
// reaches the environment.
TEST_F(RootTest, NothingReachesTheRootOnceItIsGone) {
  makeRoot();
  root_.reset();
  pump();
  EXPECT_EQ(ui::navigatorKey(), nullptr);
  // Each of these would call into the destroyed root if it were still registered.
  AppState::instance().authToken = sessionToken(1'900'000'000);
  runVoid(SessionManager::instance().invalidateSession());
  QCoreApplication::postEvent(qApp, new QFileOpenEvent(QUrl(QStringLiteral("quenvex://late"))));
  desktop_->change(true, 1.1);
  runVoid(controller_.setLocale(Locale(u"ru")));
  pump();
  EXPECT_FALSE(logged("Deep link: quenvex://late"));
  EXPECT_EQ(AppState::instance().authToken, std::nullopt);
  EXPECT_FALSE(ui::Environment::instance().reducedMotion());
}

}  // namespace
}  // namespace quenvex::app::test
