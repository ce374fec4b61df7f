// Local notifications over QtDBus against a stand-in notification server on
// a private bus: what reaches the server and when, closing, clicks, and a
// desktop without a bus or without a server.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "bus_test_support.h"
#include "captured_warnings.h"
#include "fake_notification_server.h"
#include "manual_wall_clock.h"
#include "notifications/session_bus_notifications.h"
#include "private_session_bus.h"

namespace quenvex::notifications::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// QtDBus connection names are shared across the process, so a counter keeps each use apart.
QString uniqueName(const char* prefix) {
  static std::atomic<int> next{0};
  return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(next++);
}

// Title and body carry the id, so the server's records show which notification each came from.
LocalNotification note(int id, const char* payload = "pay") {
  return {id, QStringLiteral("Title %1").arg(id), QStringLiteral("Body %1").arg(id), QString::fromLatin1(payload)};
}

// A private bus with the client's connection on it; the server is the test's choice.
class BusTest : public testing::Test {
 protected:
  // Each test gets its own daemon. An empty address means dbus-daemon could not start, and the
  // test stops here.
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    client = QDBusConnection::connectToBus(bus.address(), clientName);
    ASSERT_TRUE(client.isConnected());
  }
  // The client connection is closed only after both objects that used it are destroyed.
  void TearDown() override {
    notifications.reset();
    server.reset();
    QDBusConnection::disconnectFromBus(clientName);
  }

  // The client is built on the test's own connection rather than the session bus, and its taps are
  // recorded in taps.
  void startClient() {
    notifications = std::make_unique<SessionBusNotifications>(clock, client);
    notifications->initialize([this](const QString& payload) { taps.append(payload); });
  }
  void settle() { test::settle(client); }

  PrivateSessionBus bus;
  const QString clientName = uniqueName("client");
  // Constructed from an empty name until SetUp connects it.
  QDBusConnection client{QString()};
  std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>();
  std::unique_ptr<FakeNotificationServer> server;
  std::unique_ptr<SessionBusNotifications> notifications;
  QStringList taps;
};

class SessionBusNotificationsTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    // The server takes the name before the client is made, so the client's first show already
    // finds it.
    server = std::make_unique<FakeNotificationServer>(bus.address());
    ASSERT_TRUE(server->registered());
    startClient();
  }
  // Shows `n` now and returns the server's id for it.
  uint showNow(LocalNotification n) {
    // Scheduling at now and advancing by zero runs the scheduler's zero wait. settle then lets
    // Notify reach the server and its answer come back.
    notifications->schedule(std::move(n), clock->now());
    clock->advance(milliseconds(0));
    settle();
    return server->notified().back().serverId;
  }
};

TEST_F(SessionBusNotificationsTest, ReachesTheServerAtItsInstantAsQuenvexWithADefaultAction) {
  notifications->schedule(note(901), clock->now().addSecs(90));
  // One millisecond short of 90 s, nothing must reach the server.
  clock->advance(seconds(90) - milliseconds(1));
  settle();
  EXPECT_TRUE(server->notified().empty()) << "nothing before its instant";

  clock->advance(milliseconds(1));
  settle();
  ASSERT_EQ(server->notified().size(), 1u);
  const auto& shown = server->notified().front();
  EXPECT_EQ(shown.appName, u"Quenvex");
  EXPECT_EQ(shown.summary, u"Title 901");
  EXPECT_EQ(shown.body, u"Body 901");
  EXPECT_EQ(shown.replacesId, 0u);
  // Actions come as key/label pairs, and the first key is the one that clicks report.
  ASSERT_GE(shown.actions.size(), 2);
  EXPECT_EQ(shown.actions.at(0), u"default") << "a click on the body reports the default action";
}

TEST_F(SessionBusNotificationsTest, CancelDropsAPendingOneAndClosesAShownOneByTheServersId) {
  notifications->schedule(note(1), clock->now().addSecs(10));
  notifications->schedule(note(2), clock->now().addSecs(20));
  // Only note 1 is due at 10 s; note 2 is still waiting in the scheduler.
  clock->advance(seconds(10));
  settle();
  ASSERT_EQ(server->notified().size(), 1u);
  const uint shownId = server->notified().front().serverId;

  // Cancelling 1 closes it by the server's id, cancelling 2 only drops it from the scheduler, and
  // cancelling 3 changes nothing.
  notifications->cancel(1);
  notifications->cancel(2);
  notifications->cancel(3);  // never scheduled
  settle();
  EXPECT_EQ(server->closed(), std::vector<uint>{shownId});

  clock->advance(minutes(1));
  settle();
  EXPECT_EQ(server->notified().size(), 1u) << "the pending one was dropped";
}

TEST_F(SessionBusNotificationsTest, ACancelBeforeTheServerAnsweredStillClosesIt) {
  notifications->schedule(note(5), clock->now());
  clock->advance(milliseconds(0));  // Notify is on its way, unanswered
  // The entry is erased while its serverId is still empty, so no close goes out now. The reply
  // then finds no entry and closes the server id it carries.
  notifications->cancel(5);
  settle();
  ASSERT_EQ(server->notified().size(), 1u);
  EXPECT_EQ(server->closed(), std::vector<uint>{server->notified().front().serverId});
}

TEST_F(SessionBusNotificationsTest, ClicksCallBackWithThePayloadOnlyForOurNotificationsDefaultAction) {
  const uint first = showNow(note(1, "first"));
  const uint second = showNow(note(2, "second"));

  // The server emits ActionInvoked, then NotificationClosed. The tap matches the entry before the
  // close drops it.
  server->click(second);
  settle();
  EXPECT_EQ(taps, QStringList{QStringLiteral("second")});

  server->click(first, QStringLiteral("other-action"));
  server->click(first + second + 1000);  // some other application's notification
  settle();
  EXPECT_EQ(taps.size(), 1) << "neither another action nor another id is ours";

  notifications->cancel(1);
  settle();
  // Entry 1 was already dropped by the NotificationClosed that followed the other-action click, so
  // neither the cancel nor this click finds it.
  server->click(first);  // a late click on a closed one
  settle();
  EXPECT_EQ(taps.size(), 1);
}

TEST_F(SessionBusNotificationsTest, AShownOneOfTheSameIdIsReplacedInPlace) {
  // The second show comes after the first was answered, so it sends the first's server id as
  // replaces_id, and the server answers with that same id.
  const uint first = showNow(note(4));
  const uint again = showNow(note(4));
  EXPECT_EQ(server->notified().back().replacesId, first);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(server->closed().empty());
}

TEST_F(BusTest, WithoutANotificationServerStartsAndSaysSoOnce) {
  CapturedWarnings warnings;
  // Nobody owns the service name on this bus and no activation file exists, so each Notify fails
  // with a no-server error.
  startClient();
  notifications->schedule(note(904), clock->now());
  notifications->schedule(note(905), clock->now());
  clock->advance(milliseconds(0));
  settle();
  // Many sessions have no server: information, once for both shows.
  EXPECT_TRUE(warnings.all().isEmpty()) << warnings.all().join(u'\n').toStdString();
  // Two failed shows yield one info line, because the first one sets noServerLogged_.
  EXPECT_EQ(warnings.infos().filter(QStringLiteral("no notification server")).size(), 1)
      << warnings.infos().join(u'\n').toStdString();

  // A server that comes later gets the next one.
  server = std::make_unique<FakeNotificationServer>(bus.address());
  ASSERT_TRUE(server->registered());
  // The ActionInvoked subscription made in initialize, before the server existed, still has to
  // deliver this server's clicks.
  notifications->schedule(note(901), clock->now());
  clock->advance(milliseconds(0));
  settle();
  ASSERT_EQ(server->notified().size(), 1u);
  server->click(server->notified().front().serverId);
  settle();
  EXPECT_EQ(taps, QStringList{QStringLiteral("pay")}) << "taps reach us from a server that came after start";
}

TEST(SessionBusNotificationsWithoutBus, StartsAndLogsAFailedShow) {
  CapturedWarnings warnings;
  const QString name = uniqueName("nobus");
  // Connecting to a path that does not exist yields an unconnected connection, which is the no-bus
  // case.
  const QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quenvex-bus"), name);
  ASSERT_FALSE(nowhere.isConnected());
  auto clock = std::make_shared<ManualWallClock>();
  {
    // With no connection, initialize returns before subscribing, show logs a warning and returns,
    // and cancel finds nothing shown.
    SessionBusNotifications notifications(clock, nowhere);
    QStringList taps;
    notifications.initialize([&](const QString& payload) { taps.append(payload); });
    EXPECT_EQ(notifications.launchPayload(), std::nullopt) << "nothing launches this process from a notification";
    notifications.schedule(note(903), clock->now());
    clock->advance(milliseconds(0));
    engine::test::drainEvents();
    notifications.cancel(903);
    EXPECT_TRUE(taps.isEmpty());
  }
  // Removed only after the object holding a copy of the connection has gone at the end of the
  // block.
  QDBusConnection::disconnectFromBus(name);
  EXPECT_TRUE(warnings.contain(QStringLiteral("showing id=903 failed"))) << warnings.all().join(u'\n').toStdString();
}

}  // namespace
}  // namespace quenvex::notifications::test
