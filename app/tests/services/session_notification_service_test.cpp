// Credential-expiry warnings against a fake notifications platform on a
// manual clock: which warnings are scheduled for which expiry, replacing the
// previous three, the test notification, taps and the cold-launch flag.
#include <map>
#include <stdexcept>

#include "notifications/local_notifications.h"
#include "services/vpn_session_notification_service.h"
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using notifications::LocalNotification;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Records every call in order and keeps what is pending.
class FakeLocalNotifications final : public notifications::LocalNotifications {
 public:
  // Pairs a notification with its requested fire time, so tests can check the delays relative to
  // the manual clock.
  struct Scheduled {
    LocalNotification notification;
    QDateTime fireAt;
  };

  // The handler is kept so tests can call it, acting as the platform reporting a tap.
  void initialize(notifications::TapHandler onTap) override {
    calls.append(QStringLiteral("initialize"));
    tap = std::move(onTap);
  }
  // Returns whatever the test placed in launchedBy before init.
  std::optional<QString> launchPayload() const override { return launchedBy; }
  // A forced failure throws before anything is recorded, so a failed schedule leaves no entry in
  // `calls`. Because `pending` is keyed by id, scheduling the same id again replaces the earlier
  // entry.
  void schedule(LocalNotification notification, QDateTime fireAt) override {
    if (failSchedules) throw std::runtime_error("notification service failed");
    calls.append(QStringLiteral("schedule %1").arg(notification.id));
    const int id = notification.id;
    pending[id] = {std::move(notification), std::move(fireAt)};
  }
  // Cancelling an id that is not pending is still recorded; the erase then does nothing.
  void cancel(int id) override {
    calls.append(QStringLiteral("cancel %1").arg(id));
    pending.erase(id);
  }

  QStringList calls;
  std::map<int, Scheduled> pending;
  notifications::TapHandler tap;
  std::optional<QString> launchedBy;
  bool failSchedules = false;
};

const QString kTitle = QStringLiteral("VPN session expiring");
const QString kBody10 = QStringLiteral("Tap to renew — expires in 10 minutes");
const QString kBody5 = QStringLiteral("Tap to renew — expires in 5 minutes");
const QString kBody1 = QStringLiteral("Tap to renew — expires in 1 minute");

class SessionNotificationServiceTest : public ServicesTest {
 protected:
  // Runs `task` to its end; false when it threw.
  static bool completes(QCoro::Task<void> task) {
    // Only std::exception is turned into false; any other exception still propagates.
    return runTask([](QCoro::Task<void> inner) -> QCoro::Task<bool> {
      try {
        co_await inner;
        co_return true;
      } catch (const std::exception&) {
        co_return false;
      }
    }(std::move(task)));
  }
  void init() { ASSERT_TRUE(completes(service.init([this] { ++tapsRouted; }))); }
  bool schedule(QDateTime expiry) { return completes(service.scheduleExpiryWarnings(expiry, kTitle, kBody10, kBody5, kBody1)); }
  // Gives an absolute time relative to the manual clock; a negative offset yields an instant
  // already past.
  QDateTime in(milliseconds offset) const { return clock.now().addMSecs(offset.count()); }
  // Pending notifications as "id@ms-from-now body".
  QStringList pending() const {
    // std::map iterates in ascending id order, so the list compares the same way every run, e.g.
    // "901@60000 <body>".
    QStringList out;
    for (const auto& [id, scheduled] : platform->pending)
      out.append(QStringLiteral("%1@%2 %3").arg(id).arg(clock.now().msecsTo(scheduled.fireAt)).arg(scheduled.notification.body));
    return out;
  }

  // Declared before `service`, so the shared platform exists when the service is constructed with
  // it; the test keeps its own pointer to inspect the calls.
  std::shared_ptr<FakeLocalNotifications> platform = std::make_shared<FakeLocalNotifications>();
  VpnSessionNotificationService service{platform};
  int tapsRouted = 0;
};

// Each warning is due at expiry minus 10, 5 or 1 minute and is kept only if that is more than 5 s
// from now. At 11 min this gives 60 000, 360 000 and 600 000 ms. At 10 min 6 s, id 901 lands at 6
// 000 ms and stays; at 10 min 5 s it lands at exactly 5 000 ms and is dropped. The same holds for
// 903 at 1 min 6 s versus 1 min 5 s.
TEST_F(SessionNotificationServiceTest, SchedulesTheWarningsStillStrictlyAfterFiveSecondsFromNow) {
  struct Case {
    const char* name;
    milliseconds expiresIn;
    QStringList expected;
  };
  const QString b10 = kBody10, b5 = kBody5, b1 = kBody1;
  const Case cases[] = {
      {"11 min", minutes(11), {"901@60000 " + b10, "902@360000 " + b5, "903@600000 " + b1}},
      {"7 min: the 10-minute one is past", minutes(7), {"902@120000 " + b5, "903@360000 " + b1}},
      {"10 min 6 s", minutes(10) + seconds(6), {"901@6000 " + b10, "902@306000 " + b5, "903@546000 " + b1}},
      {"10 min 5 s: 901 exactly at now + 5 s", minutes(10) + seconds(5), {"902@305000 " + b5, "903@545000 " + b1}},
      {"1 min 6 s", minutes(1) + seconds(6), {"903@6000 " + b1}},
      {"1 min 5 s", minutes(1) + seconds(5), {}},
      {"1 min 4 s", minutes(1) + seconds(4), {}},
      {"already expired", -minutes(1), {}},
  };
  // init runs once, and all cases share one service. Each case therefore relies on the cancel of
  // 901–903 clearing what the previous case scheduled.
  init();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The calls and logs are cleared per case, so the counts cover only this case's scheduling:
    // three cancels plus one schedule per kept warning, and one cancel log line plus one line per
    // kept warning.
    platform->calls.clear();
    logs.clear();
    ASSERT_TRUE(schedule(in(c.expiresIn)));
    EXPECT_EQ(pending(), c.expected);
    EXPECT_EQ(platform->calls.mid(0, 3), (QStringList{"cancel 901", "cancel 902", "cancel 903"}))
        << "the previous three go first";
    EXPECT_EQ(platform->calls.size(), 3 + c.expected.size());
    for (const auto& [id, scheduled] : platform->pending) {
      EXPECT_EQ(scheduled.notification.title, kTitle);
      EXPECT_EQ(scheduled.notification.payload, u"vpn_expiry_warning");
      // The fire time appears in the log in UTC, in ISO format with milliseconds.
      EXPECT_TRUE(logs.contains(QStringLiteral("VpnSessionNotificationService [session_notif] scheduled id=%1 at %2")
                                    .arg(id)
                                    .arg(scheduled.fireAt.toUTC().toString(Qt::ISODateWithMs))))
          << logs.join(u'\n').toStdString();
    }
    EXPECT_EQ(logs.first(), u"VpnSessionNotificationService [session_notif] cancelled expiry warnings");
    EXPECT_EQ(logs.size(), 1 + c.expected.size());
  }
}

// With an 8 min expiry, 901 would fall 2 min in the past, so only 902 at 3 min (180 000 ms) and
// 903 at 7 min (420 000 ms) are scheduled.
TEST_F(SessionNotificationServiceTest, SchedulingAgainReplacesTheEarlierWarnings) {
  init();
  ASSERT_TRUE(schedule(in(minutes(30))));
  platform->calls.clear();
  ASSERT_TRUE(schedule(in(minutes(8))));
  EXPECT_EQ(platform->calls, (QStringList{"cancel 901", "cancel 902", "cancel 903", "schedule 902", "schedule 903"}));
  EXPECT_EQ(pending(), (QStringList{"902@180000 " + kBody5, "903@420000 " + kBody1}))
      << "nothing of the 30-minute credential is left";

  ASSERT_TRUE(completes(service.cancelExpiryWarnings()));
  EXPECT_TRUE(platform->pending.empty());
  EXPECT_TRUE(logged(QStringLiteral("[session_notif] cancelled expiry warnings")));
}

// The test notification uses id 904, which is cancelled and then rescheduled. It carries the same
// payload as the warnings, so a tap on it also routes. The four pending entries are the three
// warnings plus 904.
TEST_F(SessionNotificationServiceTest, TheTestNotificationComesFiveSecondsOutAndLeavesTheWarningsAlone) {
  init();
  ASSERT_TRUE(schedule(in(minutes(30))));
  platform->calls.clear();
  ASSERT_TRUE(completes(service.sendTestNotification(QStringLiteral("T"), QStringLiteral("B"))));
  EXPECT_EQ(platform->calls, (QStringList{"cancel 904", "schedule 904"}));
  const auto& test = platform->pending.at(904);
  EXPECT_EQ(clock.now().msecsTo(test.fireAt), 5000);
  EXPECT_EQ(test.notification.title, u"T");
  EXPECT_EQ(test.notification.body, u"B");
  EXPECT_EQ(test.notification.payload, u"vpn_expiry_warning");
  EXPECT_EQ(platform->pending.size(), 4u);
  EXPECT_TRUE(logged(QStringLiteral("VpnSessionNotificationService [session_notif] test notification scheduled in 5s")));
}

// Before init, the calls return normally without reaching the platform or the log. init's only
// platform call is initialize.
TEST_F(SessionNotificationServiceTest, BeforeInitEveryCallIsASilentNoOp) {
  EXPECT_TRUE(schedule(in(minutes(30))));
  EXPECT_TRUE(completes(service.cancelExpiryWarnings()));
  EXPECT_TRUE(completes(service.sendTestNotification(kTitle, kBody1)));
  EXPECT_TRUE(platform->calls.isEmpty());
  EXPECT_TRUE(logs.isEmpty());
  EXPECT_FALSE(service.isInitialized());
  init();
  EXPECT_TRUE(service.isInitialized());
  EXPECT_EQ(platform->calls, QStringList{"initialize"});
}

// A tap carrying any other payload is ignored without a log line.
TEST_F(SessionNotificationServiceTest, OnlyATapOnAnExpiryWarningRoutesToTheRenewPage) {
  init();
  ASSERT_TRUE(platform->tap);
  platform->tap(QStringLiteral("something_else"));
  EXPECT_EQ(tapsRouted, 0);
  EXPECT_TRUE(logs.isEmpty());

  platform->tap(QStringLiteral("vpn_expiry_warning"));
  EXPECT_EQ(tapsRouted, 1);
  EXPECT_EQ(logs, QStringList{"VpnSessionNotificationService [session_notif] notification tapped, routing to renew page"});
}

// With an empty callback, a tap on a warning still logs but has nothing to call.
TEST_F(SessionNotificationServiceTest, ATapWithoutACallbackIsOnlyLogged) {
  ASSERT_TRUE(completes(service.init({})));
  platform->tap(QStringLiteral("vpn_expiry_warning"));
  EXPECT_TRUE(logged(QStringLiteral("[session_notif] notification tapped, routing to renew page")));
}

TEST_F(SessionNotificationServiceTest, ALaunchFromAnExpiryWarningSetsTheColdLaunchFlagOnce) {
  struct Case {
    const char* name;
    std::optional<QString> launchedBy;
    bool flagged;
  };
  const Case cases[] = {
      {"not launched by a notification", std::nullopt, false},
      {"launched by another notification", QStringLiteral("other"), false},
      {"launched by an expiry warning", QStringLiteral("vpn_expiry_warning"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    platform->launchedBy = c.launchedBy;
    // The service is reset with the same platform before each init, so the flag reflects only the
    // launchedBy set for that case.
    service.reset(platform);
    init();
    EXPECT_EQ(service.launchedFromNotification(), c.flagged);
    EXPECT_EQ(logged(QStringLiteral("[session_notif] cold-launched from expiry notification")), c.flagged);
    service.clearLaunchedFromNotification();
    EXPECT_FALSE(service.launchedFromNotification()) << "the home screen consumes it once";
  }
}

// When the fake platform throws, the exception passes out of both scheduling paths to the caller,
// so `completes` returns false.
TEST_F(SessionNotificationServiceTest, PlatformFailuresReachTheCaller) {
  init();
  platform->failSchedules = true;
  EXPECT_FALSE(schedule(in(minutes(30))));
  EXPECT_FALSE(completes(service.sendTestNotification(kTitle, kBody1)));
}

}  // namespace
}  // namespace quenvex::app::test
