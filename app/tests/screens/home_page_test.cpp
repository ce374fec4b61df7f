// The home screen through the real services on the fake host and the manual
// clock: layout rules, figures, the poll, the toggle and its failures, the
// sheet, the device-limit dialog and the referral sheets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "engine/method_codec.h"
#include "prefs/preferences.h"
#include "screen_fixture.h"
#include "screens/auth/auth_page.h"
#include "screens/home/bottom_sheet_content.h"
#include "screens/home/connect_button.h"
#include "screens/home/device_limit_dialog.h"
#include "screens/home/fade_slot.h"
#include "screens/home/glass_nav_bar.h"
#include "screens/home/home_entry_points.h"
#include "screens/home/home_header.h"
#include "screens/home/home_layout.h"
#include "screens/home/home_sheet.h"
#include "screens/home/referral_sheets.h"
#include "screens/home/stats_section.h"
#include "screens/home/status_text.h"
#include "screens/home/vpn_home_page.h"
#include "screens/home/vpn_session_renew_page.h"
#include "screens/start/lock_screen.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/app_state.h"
#include "services/browser_proxy_platform.h"
#include "services/browser_proxy_web_view_adapter.h"
#include "services/host_channel.h"
#include "services/vpn_session_notification_service.h"
#include "notifications/local_notifications.h"
#include "ui/detach.h"
#include "ui/overlays.h"
#include "ui/tap_guard.h"

// GoogleTest looks for PrintTo next to the printed type, so this overload in the global namespace
// makes a failing QString comparison print the text in quotes instead of its raw bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;
using app::NetworkMetrics;
using app::VpnConnectionState;
using engine::EncodableMap;
using engine::MethodError;
using engine::MethodSuccess;

// The fake host's httpRequest answers are queued by path, so credential answers scripted under
// this path are what a connect attempt reads.
constexpr const char* kCredentialPath = "/api/v1/vpn-auth/credential";

// ---- pure rules -------------------------------------------------------------

TEST(HomeLayoutTest, WindowSizes) {
  // Each case is one window size and what homeLayoutFor must give for it.
  struct Case {
    double w, h;
    bool narrow, compact;
    double diameter, gap, minimum;
    std::vector<double> snaps;
  };
  // The sheet minimum is at least 42 px of the height. At 900x400 that is 42/400 = 0.105, which
  // replaces 0.08 as the first snap. At 360x240 it is 42/240 = 0.175, which already passes 0.15,
  // so that snap drops out and only two remain.
  const Case cases[] = {
      {800, 600, false, false, 220, 32, 0.08, {0.08, 0.15, 0.46}},
      {420, 900, true, false, 220, 18, 0.08, {0.08, 0.15, 0.46}},
      {900, 400, false, true, 174, 10, 42.0 / 400, {42.0 / 400, 0.15, 0.46}},
      {360, 240, true, true, 88, 10, 42.0 / 240, {42.0 / 240, 0.46}},  // smaller than any window
  };
  for (const Case& c : cases) {
    // The layout depends only on width and height, so each case needs no widget.
    const HomeLayout layout = homeLayoutFor(c.w, c.h);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(layout.narrow, c.narrow);
    EXPECT_EQ(layout.compactLandscape, c.compact);
    EXPECT_DOUBLE_EQ(layout.buttonDiameter, c.diameter);
    EXPECT_DOUBLE_EQ(layout.gap, c.gap);
    EXPECT_DOUBLE_EQ(layout.sheetMinimum, c.minimum);
    EXPECT_EQ(layout.snapSizes, c.snaps);
  }
}

// A held key repeats its press; the button is tapped once a press, however
// long the key is held.
TEST(ConnectButtonKeysTest, AHeldKeyTapsOncePerPress) {
  // The window owns the button and deletes it when the test ends.
  QWidget window;
  auto* button = new ConnectButton(&window);
  window.show();
  int taps = 0;
  QObject::connect(button, &ConnectButton::tapped, [&taps] { ++taps; });
  // Space, Return and Enter are each checked alone; the tap count restarts for each key.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    taps = 0;
    QTest::keyPress(button, key);
    for (int repeat = 0; repeat < 12; ++repeat) {
      // The last argument marks the event as an auto-repeat, as a held key sends it between one
      // press and its release.
      QKeyEvent held(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(button, &held);
    }
    // The release ends the press, and no tap is added, so the count stays at the single tap from
    // the first press.
    QTest::keyRelease(button, key);
    EXPECT_EQ(taps, 1);
  }
}

// Under X a held key repeats as a release and a press with one time stamp,
// often not marked as repeats; a later press after a release is a new tap,
// also when the release went to another widget.
TEST(ConnectButtonKeysTest, UnmarkedRepeatPairsTapOnce) {
  QWidget window;
  auto* button = new ConnectButton(&window);
  auto* other = new QWidget(&window);
  other->setFocusPolicy(Qt::StrongFocus);
  window.show();
  window.activateWindow();
  // Focus moves later in the test only take effect in an active window, so the test stops here if
  // the window never becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  int taps = 0;
  QObject::connect(button, &ConnectButton::tapped, [&taps] { ++taps; });
  // Events go straight to the button with a chosen time stamp, because the button tells a repeat
  // from a new press by a release and a press that share one stamp.
  const auto send = [button](QEvent::Type type, Qt::Key key, quint64 stamp) {
    QKeyEvent event(type, key, Qt::NoModifier);
    event.setTimestamp(stamp);
    QApplication::sendEvent(button, &event);
  };
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    SCOPED_TRACE(key);
    taps = 0;
    send(QEvent::KeyPress, key, 1000);
    // Fifty release/press pairs, at stamps 1500 to 3460 in steps of 40, each share a stamp and
    // carry no repeat mark, as X sends a held key.
    for (quint64 stamp = 1500; stamp < 3500; stamp += 40) {
      send(QEvent::KeyRelease, key, stamp);
      send(QEvent::KeyPress, key, stamp);
    }
    // This release has no press at its stamp, so the hold ends here, and the whole hold counts as
    // one tap.
    send(QEvent::KeyRelease, key, 3501);
    EXPECT_EQ(taps, 1);
    // A press after a real release, at a later stamp, starts a new tap.
    send(QEvent::KeyPress, key, 3600);
    EXPECT_EQ(taps, 2);
    send(QEvent::KeyPress, key, 3640);  // a press of a key already down
    EXPECT_EQ(taps, 2);
    // The release goes to another widget. The button must still treat the key as up, so that the
    // press at 3680 counts as the third tap.
    other->setFocus();
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    release.setTimestamp(3660);
    QApplication::sendEvent(other, &release);
    button->setFocus();
    send(QEvent::KeyPress, key, 3680);
    send(QEvent::KeyRelease, key, 3700);
    EXPECT_EQ(taps, 3);
  }
}

// Values below 1024 stay in bytes, and 1024 becomes 1.0 KB. The expected values show one decimal
// under ten units and none from ten up: 1536 gives 1.5 KB, and 10240 gives 10 KB. 2^50 bytes is
// 1024 TB, since TB is the largest unit.
TEST(HomeMetricsFormatTest, BytesAndRates) {
  const struct {
    qint64 bytes;
    const char* value;
    const char* unit;
  } cases[] = {{0, "0", "B"},          {1023, "1023", "B"},         {1536, "1.5", "KB"},
               {10240, "10", "KB"},    {5 * 1024 * 1024, "5.0", "MB"}, {1LL << 50, "1024", "TB"},
               {999, "999", "B"},      {1024, "1.0", "KB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(formatBytes(c.bytes), (MetricDisplay{QString::fromLatin1(c.value), QString::fromLatin1(c.unit)})) << c.bytes;
  }
  // The label is the value, a space, the unit and "/s".
  EXPECT_EQ(formatBytesPerSecond(1536).label(), QStringLiteral("1.5 KB/s"));
  EXPECT_EQ(formatBytesPerSecond(999).label(), QStringLiteral("999 B/s"));
}

TEST(HomeMetricsFormatTest, NormalizeSamples) {
  // When nothing is above zero, every bar sits at the 0.03 floor, and a negative sample is treated
  // as zero.
  EXPECT_EQ(StatsSection::normalizeSamples({0, 0, -5}), (std::vector<double>{0.03, 0.03, 0.03}));
  EXPECT_EQ(StatsSection::normalizeSamples({0, 1, 0}), (std::vector<double>{0.03, 1.0, 0.03}));
  // With 60 given as the scale, 30 becomes 30/60 = 0.5 instead of being measured against the
  // largest sample.
  EXPECT_EQ(StatsSection::normalizeSamples({30, 0}, 60), (std::vector<double>{0.5, 0.03}));
  // 1/100 = 0.01 is raised to 0.08, so a small non-zero sample stays visibly taller than a zero,
  // which gets 0.03.
  EXPECT_EQ(StatsSection::normalizeSamples({1, 100}), (std::vector<double>{0.08, 1.0}));
  EXPECT_TRUE(StatsSection::normalizeSamples({}).empty());
}

// Builds metrics with only the two totals set and every other field at its default.
NetworkMetrics totals(qint64 up, qint64 down) {
  NetworkMetrics m;
  m.totalUploadBytes = up;
  m.totalDownloadBytes = down;
  return m;
}

TEST(HomeMetricsFormatTest, DisplayedRates) {
  // A fixed UTC start keeps the millisecond gaps between samples exact.
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  // The windows hold 120 samples, and the averages divide by that window size, as the expected 501
  // / 120 shows.
  const std::vector<qint64> zeros(120, 0);
  // First sample: the host's 10-second rates stand in for missing current ones.
  NetworkMetrics first;
  first.uploadAvgBytesPerSecond10s = 700;
  first.downloadBytesPerSecond = 50;
  first.downloadAvgBytesPerSecond10s = 900;
  // With no earlier sample and no earlier time, only the host's own figures can be shown.
  const NetworkMetrics shown = VpnHomePage::metricsForDisplay(first, t0, {}, std::nullopt, zeros, zeros);
  // The upload's current rate was never set, so the 10-second average of 700 is shown. The
  // download's current 50 is kept.
  EXPECT_EQ(shown.uploadBytesPerSecond, 700);
  EXPECT_EQ(shown.downloadBytesPerSecond, 50);

  // Later: estimates from the totals (halves away from zero), averages over
  // the window with the estimate added; a counter that goes back gives 0.
  const NetworkMetrics later = VpnHomePage::metricsForDisplay(totals(3000, 100), t0.addMSecs(2000), totals(1999, 200),
                                                              t0, zeros, zeros);
  EXPECT_EQ(later.uploadBytesPerSecond, 501);  // 1001 / 2 = 500.5
  // The download total fell from 200 to 100, so its rate is 0, not negative.
  EXPECT_EQ(later.downloadBytesPerSecond, 0);
  // The 501 estimate joins a window of 119 zeros after the oldest sample drops, and the average is
  // 501 / 120 = 4 in whole bytes.
  EXPECT_EQ(later.uploadAvgBytesPerSecond10s, 501 / 120);
  EXPECT_EQ(later.downloadAvgBytesPerSecond10s, 0);

  // No time passed: unchanged.
  EXPECT_EQ(VpnHomePage::metricsForDisplay(totals(5, 5), t0, totals(1, 1), t0, zeros, zeros), totals(5, 5));

  // A total that jumps by about 2^62 within half a second: the estimate is
  // beyond 64 bits and is held at the top of the range, never wrapped.
  constexpr qint64 kJump = qint64{1} << 62;
  // 2^62 bytes in 0.4 s is 2.5 times 2^62 per second, which is past the largest qint64 value of
  // about 2^63.
  const NetworkMetrics jumped =
      VpnHomePage::metricsForDisplay(totals(kJump, kJump - 1), t0.addMSecs(400), totals(0, 0), t0, zeros, zeros);
  EXPECT_EQ(jumped.uploadBytesPerSecond, std::numeric_limits<qint64>::max());
  EXPECT_EQ(jumped.downloadBytesPerSecond, std::numeric_limits<qint64>::max());
  // The average is taken over the held value, so it comes out at the maximum divided by 120.
  EXPECT_EQ(jumped.uploadAvgBytesPerSecond10s, std::numeric_limits<qint64>::max() / 120);

  // appendSample drops the oldest sample, keeping the window length. The new sample is capped at
  // 2^62, as the expected {2, 3, kJump} shows.
  const std::vector<qint64> appended = VpnHomePage::appendSample({1, 2, 3}, std::numeric_limits<qint64>::max());
  EXPECT_EQ(appended, (std::vector<qint64>{2, 3, kJump}));
  // A negative sample is stored as 0.
  EXPECT_EQ(VpnHomePage::appendSample({1, 2}, -4), (std::vector<qint64>{2, 0}));
}

// ---- the screen ---------------------------------------------------------------

// The desktop's notifications as the expiry warnings use them: what is pending.
class RecordingNotifications final : public notifications::LocalNotifications {
 public:
  // The handler is dropped, so a tap on a notification never reaches the app. Tests set launchedBy
  // to act as a launch by a notification instead.
  void initialize(notifications::TapHandler) override {}
  std::optional<QString> launchPayload() const override { return launchedBy; }
  // Only the id is kept; a later cancel with the same id removes it, so pending is the set of
  // warnings still scheduled.
  void schedule(notifications::LocalNotification notification, QDateTime) override { pending.insert(notification.id); }
  void cancel(int id) override { pending.erase(id); }
  std::set<int> pending;
  std::optional<QString> launchedBy;
};

// Calls `seen` with every widget's paint event while it lives.
class HomePaintWatch final : public QObject {
 public:
  // The filter sits on the application, so it sees paint events for every widget, not just one
  // subtree.
  explicit HomePaintWatch(std::function<void(QObject*, const QRegion&)> seen) : seen_(std::move(seen)) {
    qApp->installEventFilter(this);
  }
  // Removing the filter on destruction keeps the callback and its captured references from running
  // after the test's locals are gone.
  ~HomePaintWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) seen_(watched, static_cast<QPaintEvent*>(event)->region());
    // Returning false lets every paint go through; the watch only observes.
    return false;
  }

 private:
  std::function<void(QObject*, const QRegion&)> seen_;
};

class HomePageTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Fresh in-memory stores for each test keep tokens and preferences from leaking between tests.
    securestore::SecureStorage::setDefaultInstance(std::make_shared<securestore::InMemorySecureStorage>());
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
    // The header test below expects its first greeting from this token, and the session code needs
    // a token to be present at all.
    app::AppState::instance().authToken =
        QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJtaW5hQGV4YW1wbGUuY29tIiwidXVpZCI6InUtMSJ9.c2ln");
    // The device-verification test clears this secret to make the host report
    // state_not_initialized.
    app::AppState::instance().deviceSecret = QStringLiteral("device.secret");
    // The notification service is a singleton, so each test resets it onto its own recorder and
    // runs its init before the page exists.
    app::VpnSessionNotificationService::instance().reset(notifications_);
    app::test::runVoid(app::VpnSessionNotificationService::instance().init({}));
    // Each httpRequest takes the next scripted answer for its path, in order. A path with nothing
    // queued gets 200 with an empty JSON object, so unscripted calls such as the referral checks
    // quietly succeed.
    host.answerWith(app::kVpnChannel, "httpRequest", [this](const engine::EncodableValue& arguments) {
      const std::string path = std::get<std::string>(app::test::member(arguments, "path"));
      auto& queue = api_[path];
      if (queue.empty()) return engine::MethodResponse{MethodSuccess{app::test::envelope(200, "{}")}};
      engine::MethodResponse next = std::move(queue.front());
      queue.pop_front();
      return next;
    });
  }

  // Scripting a path twice queues two answers, so the first call gets the first answer and a retry
  // gets the second.
  void script(const std::string& path, int status, const std::string& body) {
    api_[path].push_back(MethodSuccess{app::test::envelope(status, body)});
  }
  // A standing answer: every status read gets this state until it is set again.
  void hostState(const char* state) { host.answer(app::kVpnChannel, "status", MethodSuccess{std::string(state)}); }

  // The 100 ms let the page's first host reads settle before the test looks at it.
  VpnHomePage* openHome() {
    auto* page = new VpnHomePage;
    open(page);
    advance(100ms);
    return page;
  }
  int calls(const char* method) const { return static_cast<int>(host.callsOf(method).size()); }
  void tap(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    // The click lands at the widget's centre, and pumping lets the slots it starts run before the
    // next check.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    pump();
  }

  // Answer queues keyed by request path, used up front first.
  std::map<std::string, std::deque<engine::MethodResponse>> api_;
  std::shared_ptr<RecordingNotifications> notifications_ = std::make_shared<RecordingNotifications>();
};

TEST_F(HomePageTest, ExpiryWarningsComeOnlyFromAToggleThatEndsConnected) {
  // A tunnel that is already up when the page opens was not started by a toggle here, so it must
  // schedule no warnings.
  hostState("connected");  // a tunnel already up when the screen opens
  host.answer(app::kVpnChannel, "toggle", MethodSuccess{std::string("disconnected")});
  VpnHomePage* page = openHome();
  advance(1500ms);
  EXPECT_TRUE(notifications_->pending.empty());

  // The toggle reads the status once to decide its direction. Answering "connected" just once
  // makes this tap turn the tunnel off.
  host.answerOnce(app::kVpnChannel, "status", MethodSuccess{std::string("connected")});  // the toggle's own read
  tap(page->connectButton());  // off
  hostState("disconnected");
  advance(1500ms);
  EXPECT_TRUE(notifications_->pending.empty());
  // A credential that ends an hour from the manual clock's now, so the warnings fall in the
  // future.
  script(kCredentialPath, 200,
         R"({"uuid_hex":"0123456789abcdef0123456789abcdef","expires_at":)" +
             std::to_string(clock.now().toSecsSinceEpoch() + 3600) + "}");
  host.answer(app::kVpnChannel, "toggle", MethodSuccess{std::string("connected")});
  tap(page->connectButton());  // on
  hostState("connected");
  advance(300ms);
  // A toggle that ends connected schedules the three warnings, ids 901, 902 and 903.
  EXPECT_EQ(notifications_->pending, (std::set<int>{901, 902, 903}));

  hostState("disconnected");
  advance(1500ms);
  // When a poll finds the tunnel down, all pending warnings are cancelled.
  EXPECT_TRUE(notifications_->pending.empty());
}

TEST_F(HomePageTest, ColdLaunchFromAWarningOpensTheRenewPageOnce) {
  // The launch payload is set before the reset and init, so the service sees a launch from its own
  // warning.
  notifications_->launchedBy = QString::fromLatin1(app::VpnSessionNotificationService::kPayload);
  app::VpnSessionNotificationService::instance().reset(notifications_);
  app::test::runVoid(app::VpnSessionNotificationService::instance().init({}));
  hostState("disconnected");
  // Holding the toggle keeps the renew page's reconnect pending, so the page stays on top to be
  // checked.
  host.hold(app::kVpnChannel, "toggle");  // the renew page's reconnect waits
  openHome();
  advance(200ms);
  EXPECT_NE(qobject_cast<VpnSessionRenewPage*>(navigator->top()), nullptr);
  // Reading the launch flag clears it, so the flag is used only once.
  EXPECT_FALSE(app::VpnSessionNotificationService::instance().launchedFromNotification());
  // A second home page, after the stack is cleared, must not open the renew page again.
  navigator->pushAndRemoveAll(new VpnHomePage);
  advance(200ms);
  EXPECT_NE(qobject_cast<VpnHomePage*>(navigator->top()), nullptr);
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(HomePageTest, PollOpensTheSheetOnConnectedAndClosesAndResetsOnLeaving) {
  hostState("disconnected");
  VpnHomePage* page = openHome();
  EXPECT_EQ(page->statusText()->firstLine(), QStringLiteral("SECURE YOUR CONNECTION"));
  EXPECT_FALSE(page->sheet()->isDraggable());
  EXPECT_FALSE(page->sheetContent()->navBar()->isVisible());

  // An earlier connection by a toggle, ended by the tunnel: its credential
  // stays known to the screen, its warnings went with it.
  script(kCredentialPath, 200,
         R"({"uuid_hex":"0123456789abcdef0123456789abcdef","expires_at":)" +
             std::to_string(clock.now().toSecsSinceEpoch() + 3600) + "}");
  // Only the toggle answers "connected". Status reads still say disconnected, so the next poll
  // ends this connection.
  host.answerOnce(app::kVpnChannel, "toggle", MethodSuccess{std::string("connected")});
  tap(page->connectButton());
  advance(300ms);
  // The toggle ended connected, so its warnings are scheduled before the poll takes them back.
  ASSERT_EQ(notifications_->pending, (std::set<int>{901, 902, 903}));
  advance(1600ms);
  ASSERT_EQ(page->connectionState(), VpnConnectionState::disconnected);
  ASSERT_TRUE(notifications_->pending.empty());

  hostState("connected");
  host.answer(app::kVpnChannel, "metrics",
              MethodSuccess{EncodableMap{{"uploadBytesPerSecond", 300}, {"totalUploadBytes", 1000}, {"latestLatencyMs", 40}}});
  // Two steps adding up to 1.6 s give the poll time to see the change and the sheet time to open.
  advance(1000ms);
  advance(600ms);
  EXPECT_EQ(page->connectionState(), VpnConnectionState::connected);
  EXPECT_EQ(page->statusText()->firstLine(), QStringLiteral("CONNECTION SECURED"));
  // 0.46 is the largest snap size the layout gives, and the sheet opens to it on connect.
  EXPECT_DOUBLE_EQ(page->sheet()->extent(), 0.46);
  EXPECT_TRUE(page->sheet()->isDraggable());
  EXPECT_TRUE(page->sheetContent()->navBar()->isVisible());
  // The upload and latency windows take their newest sample from the metrics reply.
  EXPECT_EQ(page->uploadSamples().back(), 300);
  EXPECT_EQ(page->latencySamples().back(), 40);
  // The poll found the tunnel up: no expiry warnings from it, though the
  // credential of the earlier connection is known.
  EXPECT_TRUE(notifications_->pending.empty());

  hostState("disconnected");
  advance(1000ms);
  advance(600ms);
  EXPECT_EQ(page->connectionState(), VpnConnectionState::disconnected);
  // On disconnect the sheet goes back to the layout's minimum for this window.
  EXPECT_DOUBLE_EQ(page->sheet()->extent(), page->layoutNow().sheetMinimum);
  // The window is refilled with 120 zeros, so an old graph never shows on the next connect.
  EXPECT_EQ(page->uploadSamples(), std::vector<qint64>(120, 0));
  EXPECT_EQ(page->displayedMetrics(), NetworkMetrics::zero());
}

TEST_F(HomePageTest, TapsWhileAToggleRunsDoNothing) {
  hostState("disconnected");
  script(kCredentialPath, 200, R"({"uuid_hex":"0123456789abcdef0123456789abcdef","expires_at":1900000000})");
  // The held toggle never answers, so the page stays busy for the checks that follow.
  host.hold(app::kVpnChannel, "toggle");
  VpnHomePage* page = openHome();
  tap(page->connectButton());
  EXPECT_EQ(page->connectionState(), VpnConnectionState::connecting);
  EXPECT_EQ(page->statusText()->firstLine(), QStringLiteral("CONNECTING..."));
  advance(2000ms);  // polls are muted while busy
  tap(page->connectButton());
  tap(page->connectButton());
  // Only the first tap reached the host; taps made while busy are ignored before any call.
  EXPECT_EQ(calls("toggle"), 1);
  EXPECT_EQ(page->connectionState(), VpnConnectionState::connecting);
  // It breathes while the toggle runs: down to 85 % and back up to full size.
  double smallest = 1;
  double largest = 0;
  for (int step = 0; step < 40; ++step) {
    advance(100ms);
    smallest = std::min(smallest, page->connectButton()->currentScale());
    largest = std::max(largest, page->connectButton()->currentScale());
  }
  EXPECT_LT(smallest, 0.87);
  EXPECT_GT(largest, 0.98);

  // The answers are set before the release, so the held call completes as "connected" and the
  // following poll agrees.
  host.answer(app::kVpnChannel, "toggle", MethodSuccess{std::string("connected")});
  hostState("connected");
  host.release(app::kVpnChannel, "toggle");
  advance(700ms);
  EXPECT_EQ(page->connectionState(), VpnConnectionState::connected);
  EXPECT_FALSE(page->isBusy());
  // The breathing stops at full size once the toggle is done.
  EXPECT_DOUBLE_EQ(page->connectButton()->currentScale(), 1.0);
}

TEST_F(HomePageTest, CredentialAndHostFailures) {
  struct Case {
    const char* name;
    // With 0, the credential succeeds and the host's toggle fails with the error code held in
    // body.
    int status;          // of the credential answer; 0: the host's toggle fails instead
    std::string body;
    QString message;     // the snack bar, or empty
  };
  const Case cases[] = {
      {"network", 503, R"({"error":"network_connection_issue"})", QStringLiteral("Could not reach the server. Check your connection and retry.")},
      {"unnamed code", 409, R"({"error":"plan_expired"})", QStringLiteral("Connection failed. Please try again.")},
      {"no code", 500, "{}", QStringLiteral("Connection failed. Please try again.")},
      {"not installed", 0, "mac_app_not_installed",
       QStringLiteral("Move Quenvex to Applications, reopen it, then try VPN again.")},
  };
  // Each case opens its own page and pops it at the end, so the cases share only the fixture.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostState("disconnected");
    if (c.status) {
      script(kCredentialPath, c.status, c.body);
    } else {
      script(kCredentialPath, 200, R"({"uuid_hex":"0123456789abcdef0123456789abcdef","expires_at":1900000000})");
      // The error code, not its message, picks the snack bar text.
      host.answerOnce(app::kVpnChannel, "toggle", MethodError{c.body, "not in Applications", {}});
    }
    VpnHomePage* page = openHome();
    tap(page->connectButton());
    // Three seconds let the failed attempt finish before the state is checked.
    advance(3000ms);
    EXPECT_EQ(page->connectionState(), VpnConnectionState::disconnected);
    EXPECT_FALSE(page->isBusy());
    EXPECT_EQ(snackBars->currentText().value_or(QString()), c.message);
    // This case's timers are run out before its page is popped and the next case opens a new one.
    advance(5000ms);
    navigator->pop();
    pump();
  }
}

TEST_F(HomePageTest, DeviceLimitShowsTheDialogAndANewAccountLeavesOnlySignIn) {
  hostState("disconnected");
  script(kCredentialPath, 403, R"({"error":"device_limit_exceeded"})");
  VpnHomePage* page = openHome();
  tap(page->connectButton());
  advance(500ms);
  // A 403 with device_limit_exceeded opens this dialog instead of a snack bar.
  auto* dialog = find<DeviceLimitDialog>(QStringLiteral("device_limit_dialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(page->connectionState(), VpnConnectionState::disconnected);
  EXPECT_TRUE(page->isBusy());  // until the dialog closes

  // This option is an explanation only and leaves the dialog on top.
  tap(find(QStringLiteral("device_limit_free_slot")));  // an explanation only
  EXPECT_EQ(navigator->top(), navigator->routeOf(dialog));
  auto* option = find(QStringLiteral("device_limit_new_account"));
  // A double tap must still make only one trip to sign-in: the stack ends with depth 1 and the
  // auth page on top.
  tap(option);
  tap(option);
  advance(500ms);
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_NE(qobject_cast<AuthPage*>(navigator->top()), nullptr);
  // Choosing a new account signs the current one out.
  EXPECT_FALSE(app::AppState::instance().authToken.has_value());
}

TEST_F(HomePageTest, StateNotInitializedGoesThroughDeviceVerificationKeepingTheToken) {
  hostState("disconnected");
  // Without a device secret, the toggle takes the state_not_initialized path.
  app::AppState::instance().deviceSecret.reset();
  openHome();
  // The button is reached by its object name, as outside code would find it.
  tap(find(QStringLiteral("home_connect_button")));
  advance(300ms);
  EXPECT_NE(qobject_cast<LockScreen*>(navigator->top()), nullptr);
  EXPECT_TRUE(app::AppState::instance().authToken.has_value());
  EXPECT_TRUE(logged(QStringLiteral("[toggle] state_not_initialized: re-routing through LockScreen without clearing token")));
}

TEST_F(HomePageTest, InvalidAuthEndsTheSession) {
  hostState("disconnected");
  script(kCredentialPath, 401, R"({"error":"invalid_auth"})");
  int invalidated = 0;
  // The callback counts invalidations; a single 401 must cause exactly one.
  app::SessionManager::instance().setOnSessionInvalidated([&]() -> QCoro::Task<void> {
    ++invalidated;
    co_return;
  });
  VpnHomePage* page = openHome();
  tap(page->connectButton());
  advance(500ms);
  EXPECT_EQ(invalidated, 1);
  EXPECT_FALSE(page->isBusy());
}

// Where the room above the open sheet is short, button, gap and status text
// shrink together: the text's last line stays above the sheet.
TEST_F(HomePageTest, TheStatusTextEndsAboveTheOpenSheet) {
  // A tall narrow window and a wider one; in both, the open sheet leaves little room above it.
  for (const QSize size : {QSize(400, 720), QSize(900, 720)}) {
    SCOPED_TRACE(size.width());
    // The window is resized before the page opens, so the page's first layout already uses this
    // size.
    window->resize(size);
    hostState("connected");
    VpnHomePage* page = openHome();
    advance(1600ms);
    ASSERT_DOUBLE_EQ(page->sheet()->extent(), 0.46);
    StatusText* status = page->statusText();
    // fit is the drawn diameter over the layout's diameter; a button drawn at 176 of 220 gives
    // 0.8. The status text is scaled by the same factor.
    const double fit = page->connectButton()->diameter() / page->layoutNow().buttonDiameter;
    EXPECT_DOUBLE_EQ(status->scale(), fit);
    // The widget holds the lines as drawn, and ends where the sheet begins.
    EXPECT_GE(status->height() + 1, std::floor(status->sizeHint().height() * fit));
    EXPECT_LE(status->geometry().bottom(), page->sheet()->geometry().top());
    // The bottom of the button's circle, mapped into page coordinates, must not reach below the
    // text's top.
    EXPECT_LE(page->connectButton()->mapTo(page, page->connectButton()->circle().bottomLeft().toPoint()).y(),
              status->geometry().top());
  }
}

TEST_F(HomePageTest, TabsSelectTheirContentAndTheMetricsSlotKeepsItsRoom) {
  hostState("connected");
  VpnHomePage* page = openHome();
  advance(1500ms);
  BottomSheetContent* content = page->sheetContent();
  tap(find(QStringLiteral("home_metrics_tab")));
  advance(500ms);
  EXPECT_EQ(page->selectedTab(), kHomeTabMetrics);
  EXPECT_TRUE(content->tabContent(kHomeTabMetrics)->isVisible());
  tap(find(QStringLiteral("home_settings_tab")));
  // Tapping the selected tab again does not toggle it off.
  tap(find(QStringLiteral("home_settings_tab")));  // the selected one stays selected
  advance(500ms);
  EXPECT_EQ(page->selectedTab(), kHomeTabSettings);
  EXPECT_FALSE(content->tabContent(kHomeTabMetrics)->isVisible());
  // The hidden metrics slot keeps a 20 px height, so switching tabs does not move what sits around
  // it.
  EXPECT_EQ(content->slot(kHomeTabMetrics)->height(), 20);

  // The selected tab survives a disconnect.
  hostState("disconnected");
  advance(1600ms);
  // While disconnected, the selected tab's content is hidden but the choice is kept.
  EXPECT_FALSE(content->tabContent(kHomeTabSettings)->isVisible());
  hostState("connected");
  advance(1600ms);
  EXPECT_TRUE(content->tabContent(kHomeTabSettings)->isVisible());
}

TEST_F(HomePageTest, SheetSnapsAndDragsOnlyWhileConnected) {
  hostState("disconnected");
  VpnHomePage* page = openHome();
  HomeSheet* sheet = page->sheet();
  const double minimum = sheet->extent();
  // A drag while disconnected must leave the sheet at its minimum, because the sheet is not
  // draggable then.
  QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(sheet, QPoint(20, -200));
  QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(20, -200));
  EXPECT_DOUBLE_EQ(sheet->extent(), minimum);

  hostState("connected");
  advance(1600ms);
  ASSERT_DOUBLE_EQ(sheet->extent(), 0.46);
  // A short drag up settles back on the nearest size; a long one at the top.
  const int h = page->height();
  QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(sheet, QPoint(20, 20 - static_cast<int>(0.05 * h)));
  QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(20, 20 - static_cast<int>(0.05 * h)));
  advance(600ms);
  EXPECT_DOUBLE_EQ(sheet->extent(), 0.46);
  QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(sheet, QPoint(20, 20 - h));
  QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(20, 20 - h));
  advance(600ms);
  EXPECT_DOUBLE_EQ(sheet->extent(), HomeSheet::kMaximum);
  // Metrics ticks do not blur the backdrop again.
  const int blurs = sheet->blurCount();
  advance(3000ms);
  EXPECT_EQ(sheet->blurCount(), blurs);
}

// A pointer press that focuses a control low in the sheet leaves the sheet
// where it is, so the release lands on the same control (Tab's focus scrolls).
TEST_F(HomePageTest, APressInTheSheetDoesNotScrollItsControlAway) {
  window->resize(400, 720);
  // With the AI status ready, the sheet shows the delete tile this test presses.
  script("/api/v1/ai/status", 200, R"({"status":"ready"})");
  hostState("connected");
  VpnHomePage* page = openHome();
  advance(1600ms);
  HomeSheet* sheet = page->sheet();
  auto* tile = find(QStringLiteral("ai_delete_tile"));
  ASSERT_NE(tile, nullptr);
  // The sheet drawn up until the tile's top third shows above its bottom edge.
  const int tileTop = tile->mapTo(sheet, QPoint(0, 0)).y();
  // The extent is a fraction of page height: the tile's top plus a third of its height, so the
  // tile is cut off by the sheet's bottom edge.
  sheet->jumpTo((tileTop + tile->height() / 3.0) / page->height());
  pump();
  const QRect inSheet(tile->mapTo(sheet, QPoint(0, 0)), tile->size());
  ASSERT_GT(inSheet.bottom(), sheet->height()) << "the tile shows only in part";
  ASSERT_LT(inSheet.top() + 8, sheet->height());
  const int offset = sheet->scrollOffset();
  const int depth = navigator->depth();
  // A point 4 px above the sheet's bottom edge, given in the tile's own coordinates, so it lies on
  // the visible part of the tile.
  const QPoint spot(tile->width() / 2, sheet->height() - inSheet.top() - 4);
  QTest::mousePress(tile, Qt::LeftButton, {}, spot);
  // The press's focus change must not scroll the sheet; otherwise the release would land on a
  // different control.
  EXPECT_EQ(sheet->scrollOffset(), offset);
  QTest::mouseRelease(tile, Qt::LeftButton, {}, spot);
  advance(400ms);
  // The release on the same tile opens its confirmation as a new route.
  EXPECT_EQ(navigator->depth(), depth + 1) << "the tile's confirmation opens";
}

// The gift's hop repaints where its picture was and is: not the whole
// button with its caption, nor the header's buttons and greeting beside it.
TEST_F(HomePageTest, TheGiftsHopRepaintsOnlyThePicture) {
  hostState("disconnected");
  VpnHomePage* page = openHome();
  auto* gift = page->findChild<QWidget*>(QStringLiteral("referral_gift_button"));
  ASSERT_NE(gift, nullptr);
  std::vector<QRegion> giftPaints;
  int besidePaints = 0;
  // The header's other buttons and its greeting sit beside the gift; none of them may repaint
  // while it hops.
  std::vector<QWidget*> beside{page->findChild<QWidget*>(QStringLiteral("home_browser_button")),
                               page->findChild<QWidget*>(QStringLiteral("home_profile_button")),
                               page->findChild<QWidget*>(QStringLiteral("home_greeting"))};
  HomePaintWatch watch([&](QObject* watched, const QRegion& region) {
    if (watched == gift) giftPaints.push_back(region);
    if (std::find(beside.begin(), beside.end(), watched) != beside.end()) ++besidePaints;
  });
  advance(4200ms);  // a whole cycle, its hop included
  ASSERT_GT(giftPaints.size(), 10u) << "the gift hops";
  // No paint may cover the gift's whole rectangle; only the picture's old and new areas are
  // repainted.
  for (const QRegion& region : giftPaints) EXPECT_NE(region.boundingRect(), gift->rect());
  EXPECT_EQ(besidePaints, 0);
}

TEST_F(HomePageTest, HeaderGreetsByNameAndTheBrowserIsDimmedHere) {
  VpnHomePage* page = openHome();
  EXPECT_EQ(page->header()->greeting(), QStringLiteral("Hi, Mina!"));
  auto* browser = find<HeaderCircleButton>(QStringLiteral("home_browser_button"));
  ASSERT_NE(browser, nullptr);
  // 0.45 is the dimmed icon opacity used where the web view takes no proxy.
  EXPECT_DOUBLE_EQ(browser->iconOpacity(), 0.45);
  EXPECT_EQ(browser->toolTip(), QStringLiteral("Browser is available on Android and iOS 17 or later."));
  // The new token carries no usable name, so after the language is set again the greeting falls
  // back to "Hi, there!".
  app::AppState::instance().authToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJAZXhhbXBsZS5jb20ifQ.c2ln");
  setLanguage(QStringLiteral("en"));
  EXPECT_EQ(page->header()->greeting(), QStringLiteral("Hi, there!"));
}

TEST_F(HomePageTest, TheHeadersProfileButtonOpensTheProfileSheetOverHome) {
  openHome();
  const int depth = navigator->depth();
  tap(find<QWidget>(QStringLiteral("home_profile_button")));
  advance(300ms);
  EXPECT_EQ(navigator->depth(), depth + 1);
  auto* sheet = find<QWidget>(QStringLiteral("profile_sheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  // The sheet counts only if its route is the topmost one, not just visible.
  EXPECT_TRUE(ui::isTopRoute(sheet)) << "the sheet's route is on top";
}

// A web view that takes a proxy (none does on this platform).
class SupportingWebViewAdapter final : public app::WebViewProxyAdapter {
 public:
  QCoro::Task<bool> isSupported() override { co_return true; }
  QCoro::Task<void> setProxy(QString) override { co_return; }
  QCoro::Task<void> clearProxyOverride() override { co_return; }
};

// The browser page comes from the maker the application installs; the
// button reaches it only where the web view takes a proxy.
TEST_F(HomePageTest, BrowserButtonOpensTheInstalledBrowserPageOnlyWhenSupported) {
  std::vector<std::shared_ptr<app::BrowserProxyPlatform>> handed;
  // The maker keeps every proxy it is handed, so the test can check which one reached the page.
  setBrowserPageMaker([&handed](std::shared_ptr<app::BrowserProxyPlatform> proxy) -> QWidget* {
    handed.push_back(std::move(proxy));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("made_browser_page"));
    return page;
  });
  // The destructor clears the maker even when an ASSERT returns early, so later tests never see
  // it.
  struct ForgetMaker {
    ~ForgetMaker() { setBrowserPageMaker({}); }
  } forget;

  // This platform's web view: the button is dimmed and a tap opens nothing.
  openHome();
  auto* dimmed = find<HeaderCircleButton>(QStringLiteral("home_browser_button"));
  EXPECT_DOUBLE_EQ(dimmed->iconOpacity(), 0.45);
  tap(dimmed);
  advance(400ms);
  // Only the home route remains, and the maker was never called.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_TRUE(handed.empty());

  // A web view that takes one: bright, and a tap pushes the page with the
  // home screen's own proxy.
  auto proxy = std::make_shared<app::BrowserProxyPlatform>(app::BrowserProxyPlatform::ownCredentialSource(),
                                                           std::make_shared<SupportingWebViewAdapter>());
  // The page is given this proxy, and the maker must receive the same pointer.
  auto* home = new VpnHomePage(nullptr, proxy);
  open(home);
  advance(100ms);
  auto* bright = home->findChild<HeaderCircleButton*>(QStringLiteral("home_browser_button"));
  ASSERT_NE(bright, nullptr);
  EXPECT_DOUBLE_EQ(bright->iconOpacity(), 1.0);
  EXPECT_EQ(bright->toolTip(), QStringLiteral("Browser"));
  tap(bright);
  advance(400ms);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], proxy);
  EXPECT_EQ(top()->objectName(), QStringLiteral("made_browser_page"));
  // Covered by the page, the home screen opens no second one.
  QMetaObject::invokeMethod(bright, "tapped");
  advance(400ms);
  EXPECT_EQ(handed.size(), 1u);
}

TEST_F(HomePageTest, ReferralCongratulationShowsOnceAtStart) {
  // Only this path is scripted, so the congratulation is pending while everything else answers
  // with an empty object.
  script("/api/v1/referral/congrats", 200, R"({"pending":true,"role":"referee"})");
  openHome();
  advance(500ms);
  auto* sheet = find<ReferralCongratsSheet>(QStringLiteral("referral_congrats_sheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->role(), app::ReferralRole::referee);
  tap(find(QStringLiteral("referral_congrats_continue")));
  advance(500ms);
  EXPECT_EQ(navigator->depth(), 1);
  // Five more seconds without a sheet show that it appears only once per start.
  advance(5000ms);
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(HomePageTest, ReferralSheetLoadsRetriesAndCopies) {
  VpnHomePage* page = openHome();
  // The first load gets 500 with server_busy, and the retry gets the second, successful answer.
  script("/api/v1/referral/me", 500, R"({"error":"server_busy"})");
  script("/api/v1/referral/me", 200, R"({"code":"QX7K2M","referred_count":0,"rewarded_count":4})");
  tap(find<QWidget>(QStringLiteral("referral_gift_button")));
  advance(500ms);
  auto* sheet = find<ReferralSheet>(QStringLiteral("referral_sheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->phase(), ReferralSheet::Phase::error);
  // The error text ends with the server's error code.
  EXPECT_EQ(find<ui::Text>(QStringLiteral("referral_error_text"))->text(),
            QStringLiteral("Couldn't load your code. server_busy"));
  tap(find(QStringLiteral("referral_try_again")));
  advance(500ms);
  EXPECT_EQ(sheet->phase(), ReferralSheet::Phase::loaded);
  EXPECT_EQ(find<ui::Text>(QStringLiteral("referral_counters"))->text(),
            QStringLiteral("No referrals yet — share your code to get started."));
  tap(find(QStringLiteral("referral_code_box")));
  // Tapping the code box copies the code and confirms with a snack bar.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("QX7K2M"));
  EXPECT_EQ(snackBars->currentText().value_or(QString()), QStringLiteral("Copied to clipboard"));
  (void)page;
}

// Presses on a sheet's background, moved by `dy` in steps, and let go.
void dragSheet(AccountSheetPanel* sheet, double dy) {
  // The drag is sent to the scroll area's viewport, where the sheet's background takes the press.
  QWidget* viewport = sheet->scrollArea()->viewport();
  // Screen positions: the pointer does not move with the sheet under it.
  const QPointF start = viewport->mapToGlobal(QPointF(4, 2));
  const auto send = [viewport](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, viewport->mapFromGlobal(global), global, Qt::LeftButton, buttons, {});
    QApplication::sendEvent(viewport, &event);
    ScreenHarness::pump();
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  // Four moves of a quarter of dy each, pumped one by one, so the sheet follows the pointer in
  // steps.
  for (int i = 1; i <= 4; ++i) send(QEvent::MouseMove, start + QPointF(0, dy * i / 4), Qt::LeftButton);
  // The release reports no buttons held, as a real release does.
  send(QEvent::MouseButtonRelease, start + QPointF(0, dy), Qt::NoButton);
}

TEST_F(HomePageTest, ReferralSheetsOpenAtSevenTenthsDragUpToTheirMaximumAndCloseBelowHalf) {
  VpnHomePage* page = openHome();
  script("/api/v1/referral/me", 200, R"({"code":"QX7K2M","referred_count":2,"rewarded_count":1})");
  // Both referral sheets share the panel's sizes, so the same drags run on each.
  const std::function<AccountSheetPanel*()> sheets[] = {
      [page] { return new ReferralSheet(page); },
      [page] { return new ReferralCongratsSheet(app::ReferralRole::referrer, page); },
  };
  for (const auto& make : sheets) {
    AccountSheetPanel* sheet = make();
    SCOPED_TRACE(sheet->objectName().toStdString());
    // The showing is detached; the test waits for it with the manual clock instead.
    ui::detach(ui::showSheet(page, sheet));
    advance(500ms);
    ASSERT_EQ(navigator->depth(), 2);
    // The sheet's sizes are fractions of its parent's height.
    const double area = sheet->parentWidget()->height();
    EXPECT_NEAR(sheet->height(), 0.7 * area, 1);
    // A pull far past the top stops at 0.92 of the area.
    dragSheet(sheet, -2000);
    EXPECT_NEAR(sheet->height(), 0.92 * area, 1) << "never above 0.92";
    // Dragging down by (0.92 − 0.5) × area − 8 leaves the sheet 8 px above half; with an area of
    // 700 it ends at 358 px.
    dragSheet(sheet, (0.92 - 0.5) * area - 8);
    advance(500ms);
    EXPECT_EQ(navigator->depth(), 2) << "let go just above half, it stays";
    EXPECT_NEAR(sheet->height(), 0.5 * area + 8, 2) << "where it was let go: no snapping";
    // Twenty more pixels down takes it below half, and letting go closes it.
    dragSheet(sheet, 20);
    advance(500ms);
    EXPECT_EQ(navigator->depth(), 1) << "let go below half, it closes";
  }
}


// ---- the renew page ---------------------------------------------------------

TEST(RenewPageFormatTest, RemainingTime) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  const struct {
    qint64 seconds;
    const char* shown;
  } cases[] = {{59, "< 1m"}, {-30, "< 1m"}, {60, "1m"}, {45 * 60, "45m"}, {2 * 3600, "2h"}, {61 * 60, "1h 1m"}, {3600 + 5 * 60 + 59, "1h 5m"}};
  for (const auto& c : cases) {
    EXPECT_EQ(VpnSessionRenewPage::formatExpiry(now.addSecs(c.seconds), now), QString::fromLatin1(c.shown)) << c.seconds;
  }
}

class RenewPageTest : public HomePageTest {
 protected:
  // The host's tunnel: a toggle turns it to `afterToggle`.
  void tunnel(const char* afterToggle) {
    // The status and toggle handlers share this state, so after a toggle the following status
    // reads see the new state.
    auto state = std::make_shared<std::string>("disconnected");
    host.answerWith(app::kVpnChannel, "status", [state](const engine::EncodableValue&) {
      return engine::MethodResponse{MethodSuccess{*state}};
    });
    host.answerWith(app::kVpnChannel, "toggle", [state, next = std::string(afterToggle)](const engine::EncodableValue&) {
      *state = next;
      return engine::MethodResponse{MethodSuccess{next}};
    });
  }
  // Queues one credential answer that ends the given number of seconds after the manual clock's
  // now.
  void credentialExpiringIn(qint64 seconds) {
    script(kCredentialPath, 200,
           R"({"uuid_hex":"0123456789abcdef0123456789abcdef","expires_at":)" +
               std::to_string(clock.now().toSecsSinceEpoch() + seconds) + "}");
  }
};

TEST_F(RenewPageTest, ReconnectsAndShowsTheNewRemainingTime) {
  tunnel("connected");
  credentialExpiringIn(2 * 3600 + 30);
  // Holding the toggle keeps the page in loading long enough to check the layout before the
  // reconnect.
  host.hold(app::kVpnChannel, "toggle");
  auto* page = new VpnSessionRenewPage;
  open(page);
  EXPECT_EQ(page->renewState(), VpnSessionRenewPage::RenewState::loading);
  EXPECT_FALSE(find(QStringLiteral("renew_back"))->isVisible());
  // The leading slot stays while empty: the title does not move when the back button comes.
  auto* title = find(QStringLiteral("renew_title"));
  ASSERT_NE(title, nullptr);
  const int titleX = title->mapTo(page, QPoint(0, 0)).x();
  // The empty leading slot still takes up at least 48 px, so the title's position does not change
  // when the back button appears.
  EXPECT_GE(titleX, 48);
  host.release(app::kVpnChannel, "toggle");
  advance(2000ms);
  ASSERT_EQ(page->renewState(), VpnSessionRenewPage::RenewState::success);
  EXPECT_EQ(title->mapTo(page, QPoint(0, 0)).x(), titleX);
  // 2 h and 30 s left shows as "Expires in 2h", since the seconds are dropped.
  EXPECT_EQ(find<ui::Text>(QStringLiteral("renew_expires"))->text(), QStringLiteral("Expires in 2h"));
  EXPECT_TRUE(find(QStringLiteral("renew_back"))->isVisible());
  const int depth = navigator->depth();
  tap(find(QStringLiteral("renew_done")));
  // Done removes exactly one route, the renew page.
  EXPECT_EQ(navigator->depth(), depth - 1);
}

TEST_F(RenewPageTest, FailuresShowTheErrorAndRetryStartsAgain) {
  // The tunnel never comes up, so the page ends in error without any credential detail.
  tunnel("disconnected");  // the tunnel never comes up: no detail
  credentialExpiringIn(3600);
  auto* page = new VpnSessionRenewPage;
  open(page);
  // Forty seconds give the reconnect time to give up waiting for the tunnel.
  advance(40s);
  ASSERT_EQ(page->renewState(), VpnSessionRenewPage::RenewState::error);
  EXPECT_FALSE(page->errorText().has_value());

  script(kCredentialPath, 403, R"({"error":"device_limit_exceeded"})");
  // Holding the request keeps the retry in loading, so that state can be seen before the 403
  // arrives.
  host.hold(app::kVpnChannel, "httpRequest");
  tap(find(QStringLiteral("renew_retry")));
  EXPECT_EQ(page->renewState(), VpnSessionRenewPage::RenewState::loading);
  host.release(app::kVpnChannel, "httpRequest");
  host.hold(app::kVpnChannel, "httpRequest", false);
  advance(3000ms);
  ASSERT_EQ(page->renewState(), VpnSessionRenewPage::RenewState::error);
  // The detail is the credential error's type followed by the server's code, shown both in the
  // state and on screen.
  EXPECT_EQ(page->errorText().value_or(QString()), QStringLiteral("VpnCredentialException: device_limit_exceeded"));
  EXPECT_EQ(find<ui::Text>(QStringLiteral("renew_error_detail"))->text(),
            QStringLiteral("VpnCredentialException: device_limit_exceeded"));
}

}  // namespace
}  // namespace quenvex::screens::test
