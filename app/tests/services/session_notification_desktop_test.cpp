// Credential-expiry warnings through QtDBus, on the application's manual
// clock, to a stand-in notification server on a private bus: each reaches the
// server at its instant, the test notification after 5 s, cancelling closes
// what is shown, a click routes to the renew page; without a bus start-up
// still succeeds.
#include <atomic>

#include "bus_test_support.h"
#include "captured_warnings.h"
#include "fake_notification_server.h"
#include "notifications/local_notifications.h"
#include "private_session_bus.h"
#include "services/vpn_session_notification_service.h"
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using notifications::test::CapturedWarnings;
using notifications::test::FakeNotificationServer;
using notifications::test::PrivateSessionBus;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// The counter gives each call its own name, so every fixture and the test without a bus open a
// separate QDBusConnection; Qt hands back the existing connection when a name is reused. The first
// name is "services-client-0".
QString uniqueConnectionName() {
  static std::atomic<int> next{0};
  return QStringLiteral("services-client-%1").arg(next++);
}

const QString kTitle = QStringLiteral("VPN session expiring");

class SessionNotificationDesktopTest : public ServicesTest {
 protected:
  // The base SetUp must run first, because it installs the manual clock and the fake host. The
  // fake server registers on the private bus before the client connects to it. init is awaited to
  // its end, so each test starts with the service ready and with taps counted in tapsRouted.
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    server = std::make_unique<FakeNotificationServer>(bus.address());
    ASSERT_TRUE(server->registered());
    client = QDBusConnection::connectToBus(bus.address(), clientName);
    ASSERT_TRUE(client.isConnected());
    service = std::make_unique<VpnSessionNotificationService>(VpnSessionNotificationService::desktopNotifications(client));
    runTask(succeeded(service->init([this] { ++tapsRouted; })));
  }
  // Teardown runs in the reverse order of SetUp. The named client connection is dropped only after
  // the service that was built on it is gone. The base TearDown then drains events and uninstalls
  // the clock and the host.
  void TearDown() override {
    service.reset();
    server.reset();
    QDBusConnection::disconnectFromBus(clientName);
    ServicesTest::TearDown();
  }

  // runTask expects a task with a value, so this wraps a void task. An exception thrown in `task`
  // leaves through the co_await rather than being turned into false.
  static QCoro::Task<bool> succeeded(QCoro::Task<void> task) {
    co_await task;
    co_return true;
  }
  void settle() { notifications::test::settle(client); }
  // Moves the application's clock to `offset` from the test's start.
  void advanceTo(milliseconds offset) {
    // Offsets count from `start`, not from the current time. For example, at 59 999 ms elapsed,
    // advanceTo(60 s) moves the clock by 1 ms. A target already passed is clamped to zero, so the
    // clock never runs backwards.
    const milliseconds elapsed(start.msecsTo(clock.now()));
    clock.advance(std::max(milliseconds(0), offset - elapsed));
    settle();
  }

  // The bus is declared first, so it exists before the server and client that use its address and
  // is destroyed after them. `start` reads the base fixture's clock, which is already constructed
  // at this point.
  PrivateSessionBus bus;
  std::unique_ptr<FakeNotificationServer> server;
  const QString clientName = uniqueConnectionName();
  QDBusConnection client{QString()};
  std::unique_ptr<VpnSessionNotificationService> service;
  const QDateTime start = clock.now();
  int tapsRouted = 0;
};

// With expiry at 11 min, the warnings are due at expiry minus 10, 5 and 1 minute, which is 1, 6
// and 10 min after start. One millisecond before each, the count must not grow; at the instant
// itself it grows by exactly one. Running on to 60 min adds nothing more.
TEST_F(SessionNotificationDesktopTest, WarningsReachTheServerTenFiveAndOneMinuteBeforeExpiry) {
  const QDateTime expiry = start.addSecs(11 * 60);
  runTask(succeeded(service->scheduleExpiryWarnings(expiry, kTitle, QStringLiteral("10 min"), QStringLiteral("5 min"),
                                                    QStringLiteral("1 min"))));
  struct Expected {
    minutes at;
    const char* body;
  };
  const Expected expected[] = {{minutes(1), "10 min"}, {minutes(6), "5 min"}, {minutes(10), "1 min"}};
  std::size_t shown = 0;
  for (const auto& [at, body] : expected) {
    SCOPED_TRACE(body);
    advanceTo(at - milliseconds(1));
    EXPECT_EQ(server->notified().size(), shown) << "nothing before its instant";
    advanceTo(at);
    ASSERT_EQ(server->notified().size(), ++shown);
    EXPECT_EQ(server->notified().back().body, QString::fromLatin1(body));
    EXPECT_EQ(server->notified().back().summary, kTitle);
    EXPECT_EQ(server->notified().back().appName, u"Quenvex");
  }
  advanceTo(minutes(60));
  EXPECT_EQ(server->notified().size(), 3u);
}

TEST_F(SessionNotificationDesktopTest, TheTestNotificationArrivesAfterFiveSecondsAndAClickRoutesToTheRenewPage) {
  runTask(succeeded(service->sendTestNotification(kTitle, QStringLiteral("test body"))));
  advanceTo(seconds(5) - milliseconds(1));
  EXPECT_TRUE(server->notified().empty());
  advanceTo(seconds(5));
  ASSERT_EQ(server->notified().size(), 1u);
  EXPECT_EQ(server->notified().front().body, u"test body");

  // A click on an id the service never received must not route, so only the service's own
  // notification counts.
  server->click(server->notified().front().serverId + 1);  // not ours
  settle();
  EXPECT_EQ(tapsRouted, 0);
  server->click(server->notified().front().serverId);
  settle();
  EXPECT_EQ(tapsRouted, 1);
  EXPECT_TRUE(logged(QStringLiteral("[session_notif] notification tapped, routing to renew page")));
}

TEST_F(SessionNotificationDesktopTest, CancellingClosesTheShownWarningAndDropsTheRest) {
  runTask(succeeded(service->scheduleExpiryWarnings(start.addSecs(11 * 60), kTitle, QStringLiteral("10 min"),
                                                    QStringLiteral("5 min"), QStringLiteral("1 min"))));
  advanceTo(minutes(1));
  ASSERT_EQ(server->notified().size(), 1u);
  runTask(succeeded(service->cancelExpiryWarnings()));
  settle();
  // Only the warning already on screen is closed through the server. The two still due must simply
  // never be sent.
  EXPECT_EQ(server->closed(), std::vector<uint>{server->notified().front().serverId});
  advanceTo(minutes(30));
  EXPECT_EQ(server->notified().size(), 1u);
}

// There is no fixture here, so the test installs and removes its own manual clock. The connection
// targets a socket path that does not exist, so every D-Bus call fails. The inner scope destroys
// the service before the connection is dropped and the clock is uninstalled.
TEST(SessionNotificationWithoutBus, StartUpSucceedsAndAFailedShowIsLogged) {
  CapturedWarnings warnings;
  ManualClock clock;
  Clock::install(&clock);
  const QString name = uniqueConnectionName();
  const QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quenvex-bus"), name);
  {
    VpnSessionNotificationService service(VpnSessionNotificationService::desktopNotifications(nowhere));
    runTask([](VpnSessionNotificationService* service) -> QCoro::Task<bool> {
      co_await service->init([] {});
      co_await service->sendTestNotification(QStringLiteral("t"), QStringLiteral("b"));
      co_return true;
    }(&service));
    EXPECT_TRUE(service.isInitialized());
    EXPECT_FALSE(service.launchedFromNotification()) << "nothing launches the application from a notification here";
    // This reaches the 5 s due time of the test notification, so its show is attempted and fails
    // on the dead connection, producing the warning checked below.
    clock.advance(seconds(5));
    engine::test::drainEvents();
  }
  QDBusConnection::disconnectFromBus(name);
  Clock::install(nullptr);
  EXPECT_TRUE(warnings.contain(QStringLiteral("showing id=904 failed"))) << warnings.all().join(u'\n').toStdString();
}

}  // namespace
}  // namespace quenvex::app::test
