// The push channel through the real messenger, over a scripted notification
// centre and registration: every answer of the four methods, the one token
// request at a time, the delegate's token entries, and the Linux forms of the
// platform services (no push service; a notification server on a bus).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <thread>
#include <vector>

#include "engine/host_messenger.h"
#include "engine/method_channel.h"
#include "private_session_bus.h"
#include "push/session_bus_notification_center.h"
#include "push/unavailable_remote_notifications.h"
#include "qt_test_support.h"
#include "shell/app_delegate.h"
#include "shell/push_channel.h"
#include "shell/push_notification_bridge.h"

namespace quenvex::shell {
namespace {

using engine::EncodableValue;
using engine::MethodError;
using engine::MethodNotImplemented;
using engine::MethodResponse;
using engine::MethodSuccess;
using engine::test::drainEvents;
using engine::test::runTask;
using push::AuthorizationCompletion;
using push::AuthorizationStatus;

// Answers the status at once from another thread (completions come on any
// queue); holds authorization requests until the test answers them.
class ScriptedPlatform final : public push::NotificationCenter, public push::RemoteNotifications {
 public:
  // The status is copied when the call is made, and the completion runs on a joined thread, so it
  // has run on another thread by the time this returns.
  void notificationSettings(push::StatusCompletion done) override {
    std::thread([done = std::move(done), status = status] { done(status); }).join();
  }
  // Held in arrival order; answerAuthorization answers the front one, so the oldest request is
  // answered first.
  void requestAuthorization(AuthorizationCompletion done) override { authorizations.push_back(std::move(done)); }
  // Only counts registrations; the callbacks are dropped, so tokens and failures reach the bridge
  // only through the delegate.
  void registerForRemoteNotifications(std::function<void(QByteArray)>, std::function<void(QString)>) override {
    ++registrations;
  }
  void unregisterForRemoteNotifications() override { ++unregistrations; }

  // Answers the oldest held authorization request from another thread.
  void answerAuthorization(bool granted, std::optional<QString> error = std::nullopt) {
    // An ASSERT in a void function returns at once, so an empty queue fails the test without
    // touching the front.
    ASSERT_FALSE(authorizations.empty());
    auto done = std::move(authorizations.front());
    authorizations.erase(authorizations.begin());
    // The thread is joined before returning, so capturing done, granted and error by reference
    // stays valid.
    std::thread([&] { done(granted, error); }).join();
  }

  // Read by notificationSettings each time it is called, so a test can change it between calls.
  AuthorizationStatus status = AuthorizationStatus::NotDetermined;
  std::vector<AuthorizationCompletion> authorizations;
  int registrations = 0;
  int unregistrations = 0;
};

// The delegate takes a QApplication, so the core application instance is cast to one.
QApplication& application() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

template <typename Predicate>
void waitUntil(Predicate done) {
  // Runs at most 1000 rounds of queued events and stops as soon as the condition holds; the
  // assertion after the loop fails the test if it never did.
  for (int round = 0; round < 1000 && !done(); ++round) drainEvents();
  ASSERT_TRUE(done());
}

class PushBridgeTest : public testing::Test {
 protected:
  // Every member below is initialised before this body runs, so the channel is opened on the
  // messenger before any test calls it.
  PushBridgeTest() { openPushChannel(messenger_, bridge_); }

  // Runs the invocation to its answer; used for calls that do not wait on the script.
  MethodResponse call(const char* method) { return runTask(channel_.invokeMethod(method)); }

  std::shared_ptr<ScriptedPlatform> platform_ = std::make_shared<ScriptedPlatform>();
  // The same scripted object serves as both the notification centre and the remote notifications.
  std::shared_ptr<PushNotificationBridge> bridge_ = std::make_shared<PushNotificationBridge>(platform_, platform_);
  // The delegate gets the same bridge, so its token entries answer the pending token requests.
  AppDelegate delegate_{application(), bridge_};
  engine::HostMessenger messenger_;
  engine::MethodChannel channel_{messenger_, kPushChannelName};
};

TEST_F(PushBridgeTest, PermissionStatusIsMapped) {
  // Provisional maps to "authorized" like Authorized; any status outside the first four gives
  // "unsupported".
  const std::pair<AuthorizationStatus, const char*> cases[] = {
      {AuthorizationStatus::Authorized, "authorized"},
      {AuthorizationStatus::Provisional, "authorized"},
      {AuthorizationStatus::Denied, "denied"},
      {AuthorizationStatus::NotDetermined, "not_determined"},
      {AuthorizationStatus::Other, "unsupported"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(text);
    platform_->status = status;
    EXPECT_EQ(call("notificationPermissionStatus"), MethodResponse(MethodSuccess{text}));
  }
}

// A failure with an error text becomes permission_failed; a grant or refusal without one is a
// plain true or false.
TEST_F(PushBridgeTest, PermissionRequestAnswersTheGrantOrTheFailure) {
  struct Case {
    const char* name;
    bool granted;
    std::optional<QString> error;
    MethodResponse expected;
  };
  const Case cases[] = {
      {"granted", true, std::nullopt, MethodSuccess{true}},
      {"refused", false, std::nullopt, MethodSuccess{false}},
      {"failed", false, QString("no centre"), MethodError{"permission_failed", "no centre", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = channel_.invokeMethod("requestNotificationPermission");
    // The authorization request reaches the platform only after queued events run, so the test
    // waits for it before answering.
    waitUntil([&] { return platform_->authorizations.size() == 1; });
    platform_->answerAuthorization(c.granted, c.error);
    EXPECT_EQ(runTask(std::move(answer)), c.expected);
  }
  // Asking for permission alone never registers for remote notifications.
  EXPECT_EQ(platform_->registrations, 0);
}

// A token request passes through authorization, registration and the delegate's token; at either
// waiting stage a second request is refused with request_pending rather than queued.
TEST_F(PushBridgeTest, OneTokenRequestAtATimeAnsweredByTheDelegatesToken) {
  auto first = channel_.invokeMethod("requestPushToken");
  waitUntil([&] { return platform_->authorizations.size() == 1; });
  // Waiting for the prompt.
  EXPECT_EQ(call("requestPushToken"), MethodResponse(MethodError{"request_pending", "push token request already pending", {}}));
  platform_->answerAuthorization(true);
  waitUntil([&] { return platform_->registrations == 1; });
  // Waiting for the token.
  EXPECT_EQ(call("requestPushToken"), MethodResponse(MethodError{"request_pending", "push token request already pending", {}}));
  delegate_.didRegisterForRemoteNotifications(QByteArray::fromHex("0aff00"));
  // The token is answered as lower-case hex text of its bytes.
  EXPECT_EQ(runTask(std::move(first)), MethodResponse(MethodSuccess{"0aff00"}));
  // Nothing waits now: a late token or failure is dropped, and a new request is accepted.
  delegate_.didRegisterForRemoteNotifications(QByteArray::fromHex("01"));
  delegate_.didFailToRegisterForRemoteNotifications("late");
  drainEvents();
  // The answered request was removed from the queue, so its size is back at one and this request
  // takes the whole path again, making the second registration.
  auto second = channel_.invokeMethod("requestPushToken");
  waitUntil([&] { return platform_->authorizations.size() == 1; });
  platform_->answerAuthorization(true);
  waitUntil([&] { return platform_->registrations == 2; });
  delegate_.didFailToRegisterForRemoteNotifications("no service");
  // A registration failure from the delegate becomes token_failed with its text.
  EXPECT_EQ(runTask(std::move(second)), MethodResponse(MethodError{"token_failed", "no service", {}}));
}

// A refusal during a token request is an error, unlike the plain false of a permission request.
TEST_F(PushBridgeTest, TokenRequestEndsAtARefusedOrFailedAuthorization) {
  struct Case {
    const char* name;
    bool granted;
    std::optional<QString> error;
    MethodResponse expected;
  };
  const Case cases[] = {
      {"refused", false, std::nullopt, MethodError{"permission_denied", "notification permission denied", {}}},
      {"failed", false, QString("centre gone"), MethodError{"permission_failed", "centre gone", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = channel_.invokeMethod("requestPushToken");
    waitUntil([&] { return platform_->authorizations.size() == 1; });
    platform_->answerAuthorization(c.granted, c.error);
    EXPECT_EQ(runTask(std::move(answer)), c.expected);
  }
  // The mark was cleared each time, and nothing was registered.
  EXPECT_EQ(platform_->registrations, 0);
  // A new request is accepted and reaches authorization again, which shows that neither ending
  // left the pending mark set.
  auto again = channel_.invokeMethod("requestPushToken");
  waitUntil([&] { return platform_->authorizations.size() == 1; });
  platform_->answerAuthorization(false);
  EXPECT_EQ(runTask(std::move(again)),
            MethodResponse(MethodError{"permission_denied", "notification permission denied", {}}));
}

// A token that answers a call before its authorization completes leaves
// that completion with nothing to answer: it must not end the next call.
TEST_F(PushBridgeTest, ALateAuthorizationDoesNotAnswerTheNextCall) {
  auto first = channel_.invokeMethod("requestPushToken");
  waitUntil([&] { return platform_->authorizations.size() == 1; });
  // The token answers the first call while its authorization is still held in the queue.
  delegate_.didRegisterForRemoteNotifications(QByteArray::fromHex("ab"));
  EXPECT_EQ(runTask(std::move(first)), MethodResponse(MethodSuccess{"ab"}));

  auto second = channel_.invokeMethod("requestPushToken");
  // Two completions are now held, the first call's at the front.
  waitUntil([&] { return platform_->authorizations.size() == 2; });
  platform_->answerAuthorization(false);  // the first call's
  drainEvents();
  // The stale refusal ended nothing: the second call still holds the pending mark.
  EXPECT_EQ(call("requestPushToken"), MethodResponse(MethodError{"request_pending", "push token request already pending", {}}));
  platform_->answerAuthorization(true);  // the second call's
  waitUntil([&] { return platform_->registrations == 1; });
  delegate_.didRegisterForRemoteNotifications(QByteArray::fromHex("cd"));
  EXPECT_EQ(runTask(std::move(second)), MethodResponse(MethodSuccess{"cd"}));
}

// Disabling answers success with no value and unregisters once; method names match exactly, so a
// leading capital or another name is not implemented.
TEST_F(PushBridgeTest, DisableAnswersNullAndOtherMethodsAreNotImplemented) {
  EXPECT_EQ(call("disablePushNotifications"), MethodResponse(MethodSuccess{}));
  EXPECT_EQ(platform_->unregistrations, 1);
  EXPECT_EQ(call("RequestPushToken"), MethodResponse(MethodNotImplemented{}));
  EXPECT_EQ(call("getToken"), MethodResponse(MethodNotImplemented{}));
}

// Each byte becomes two lower-case hex digits with leading zeros kept; an empty token gives an
// empty string.
TEST(PushTokenText, EachByteIsTwoLowerCaseDigits) {
  EXPECT_EQ(PushNotificationBridge::tokenText(QByteArray::fromHex("0aff")), "0aff");
  EXPECT_EQ(PushNotificationBridge::tokenText(QByteArray::fromHex("00010fa0")), "00010fa0");
  EXPECT_EQ(PushNotificationBridge::tokenText({}), "");
}

// Linux has no push service: a token request is answered "unsupported" (the
// application's "no token"), without asking for authorization first.
TEST(LinuxPush, TokenRequestIsUnsupported) {
  auto platform = std::make_shared<ScriptedPlatform>();
  auto bridge = std::make_shared<PushNotificationBridge>(platform,
                                                         std::make_shared<push::UnavailableRemoteNotifications>());
  engine::HostMessenger messenger;
  openPushChannel(messenger, bridge);
  const engine::MethodChannel channel(messenger, kPushChannelName);
  // Each round is refused at once with the same error.
  for (int round = 0; round < 2; ++round) {  // nothing stays pending
    EXPECT_EQ(runTask(channel.invokeMethod("requestPushToken")),
              MethodResponse(MethodError{"unsupported", push::kRemoteNotificationsUnavailable, {}}));
  }
  // The refusal comes before any authorization request or registration.
  EXPECT_TRUE(platform->authorizations.empty());
  EXPECT_EQ(platform->registrations, 0);
}

// The permission through a bus of the test's own: a server that owns the
// name, or one the bus would start on demand, counts; nothing else does.
MethodResponse callOverBus(const QString& address, const char* method) {
  // The same connection name is used on every call; it is disconnected at the end so the next call
  // can open it again.
  const QString connectionName = QStringLiteral("push-test-asker");
  MethodResponse response;
  {
    auto bridge = std::make_shared<PushNotificationBridge>(
        std::make_shared<push::SessionBusNotificationCenter>(QDBusConnection::connectToBus(address, connectionName)),
        std::make_shared<push::UnavailableRemoteNotifications>());
    engine::HostMessenger messenger;
    openPushChannel(messenger, bridge);
    response = runTask(engine::MethodChannel(messenger, kPushChannelName).invokeMethod(method));
  }
  QDBusConnection::disconnectFromBus(connectionName);
  return response;
}

TEST(LinuxPushPermission, AuthorizedOnlyWhileANotificationServerOwnsItsName) {
  notifications::test::PrivateSessionBus bus;
  if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
  // With no server owning the notifications name, status is "unsupported" and a request answers
  // false.
  EXPECT_EQ(callOverBus(bus.address(), "notificationPermissionStatus"), MethodResponse(MethodSuccess{"unsupported"}));
  EXPECT_EQ(callOverBus(bus.address(), "requestNotificationPermission"), MethodResponse(MethodSuccess{false}));
  QDBusConnection owner = QDBusConnection::connectToBus(bus.address(), "push-test-owner");
  // A second connection takes the name, standing in for a notification server.
  ASSERT_TRUE(owner.registerService(push::kNotificationsService));
  EXPECT_EQ(callOverBus(bus.address(), "notificationPermissionStatus"), MethodResponse(MethodSuccess{"authorized"}));
  EXPECT_EQ(callOverBus(bus.address(), "requestNotificationPermission"), MethodResponse(MethodSuccess{true}));
  QDBusConnection::disconnectFromBus("push-test-owner");
}

TEST(LinuxPushPermission, AServerTheBusStartsOnDemandCounts) {
  // The bus is told it can start the notifications service, so the name counts before anything
  // owns it.
  notifications::test::PrivateSessionBus bus({QString::fromLatin1(push::kNotificationsService)});
  if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
  EXPECT_EQ(callOverBus(bus.address(), "notificationPermissionStatus"), MethodResponse(MethodSuccess{"authorized"}));
  EXPECT_EQ(callOverBus(bus.address(), "requestNotificationPermission"), MethodResponse(MethodSuccess{true}));
}

TEST(LinuxPush, AnUnreachableBusMeansUnsupported) {
  // A bus address that does not exist yields a connection that cannot reach anything; both methods
  // then answer as if no server owned the name.
  auto bridge = std::make_shared<PushNotificationBridge>(
      std::make_shared<push::SessionBusNotificationCenter>(
          QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quenvex-bus"), "push-test-nowhere")),
      std::make_shared<push::UnavailableRemoteNotifications>());
  engine::HostMessenger messenger;
  openPushChannel(messenger, bridge);
  const engine::MethodChannel channel(messenger, kPushChannelName);
  EXPECT_EQ(runTask(channel.invokeMethod("notificationPermissionStatus")), MethodResponse(MethodSuccess{"unsupported"}));
  EXPECT_EQ(runTask(channel.invokeMethod("requestNotificationPermission")), MethodResponse(MethodSuccess{false}));
  QDBusConnection::disconnectFromBus("push-test-nowhere");
}

}  // namespace
}  // namespace quenvex::shell
