// Push notifications over a faked host: the channel answers mapped by the
// provider's table, the switch derived from the permission, turning on and
// off, and the registration POST as sent.
#include <gtest/gtest.h>

#include <variant>

#include "account_services_test_support.h"
#include "prefs/preferences.h"
#include "services/device_secret_service.h"
#include "services/push_notification_service.h"

namespace quenvex::app::test {
namespace {

using engine::EncodableValue;
using engine::MethodError;
using engine::MethodNotImplemented;
using engine::MethodResponse;
using engine::MethodSuccess;
using Status = PushNotificationPermissionStatus;

// A std::string copy of the push channel's name, the form that host.answer takes it in.
const std::string kPush = kPushChannel;

// Stands in for direct HTTPS. Each POST is recorded with its url, headers, body and time limit,
// and every POST is answered with whatever `status` holds. Any GET throws "unexpected GET", so a
// read through this client fails the test.
class RecordingHttps final : public DirectHttps {
 public:
  // One POST as the service sent it, kept whole so a test can compare every part.
  struct Post {
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The bound the caller gave the request; the turning-on test expects it to be 30 seconds.
    std::chrono::milliseconds limit;
  };
  QCoro::Task<HttpsAnswer> get(QUrl, std::chrono::milliseconds) override {
    throw DirectHttpsException(QStringLiteral("unexpected GET"));
  }
  QCoro::Task<HttpsAnswer> post(QUrl url, HttpHeaders headers, QByteArray body,
                                std::chrono::milliseconds limit) override {
    // The POST is recorded before it is answered, so a refused registration still leaves its
    // request to inspect.
    posts.push_back({url, headers, body, limit});
    // The answer has an empty body. A test sets `status` to 403 to make registration fail.
    co_return HttpsAnswer{status, {}};
  }
  std::vector<Post> posts;
  int status = 200;
};

// What a call threw, as text; "" when it did not.
template <typename T>
QString thrown(QCoro::Task<T> task) {
  // Awaits the task inside a coroutine of its own and catches the three exception types the push
  // code throws. Any other exception leaves runTask uncaught. The awaited result is dropped, so a
  // test that also needs the value has to make the call again.
  return runTask([](QCoro::Task<T> call) -> QCoro::Task<QString> {
    try {
      co_await std::move(call);
    } catch (const ServiceException& e) {
      // ServiceException and PlatformException are both turned to text by toString. A platform
      // error reads, for example, "PlatformException(request_pending, busy)".
      co_return e.toString();
    } catch (const PlatformException& e) {
      co_return e.toString();
    } catch (const PushChannelReplyError& e) {
      // A reply of the wrong type comes through what(), for example "requestPushToken answered a
      // value of type int".
      co_return QString::fromUtf8(e.what());
    }
    // A call that completed yields an empty QString, which the tests compare with u"" or check
    // with isEmpty.
    co_return QString();
  }(std::move(task)));
}

// Each test gets fresh in-memory preferences, a recording HTTPS client and a
// NativePushTokenProvider over the faked host. The same provider object is passed for both of the
// service's provider parameters.
class PushTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The service reads and writes the push switch through the default preferences instance.
    // TearDown clears that instance before the base TearDown, so a later test does not get this
    // test's preferences.
    prefs::Preferences::setDefaultInstance(preferences);
  }
  void TearDown() override {
    prefs::Preferences::setDefaultInstance(nullptr);
    ServicesTest::TearDown();
  }

  // Scripts the fake host's reply to one push method. The case loops call a method twice and
  // expect the same reply both times.
  void hostAnswers(const std::string& method, MethodResponse response) { host.answer(kPush, method, std::move(response)); }
  void permission(const char* status) { hostAnswers("notificationPermissionStatus", MethodSuccess{status}); }
  // Reads the stored push switch. It is nullopt when nothing is stored, as after a turn-on refused
  // for an empty secret.
  std::optional<bool> storedSwitch() const { return preferences->getBool("push_notifications_enabled"); }

  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
  std::shared_ptr<RecordingHttps> https = std::make_shared<RecordingHttps>();
  std::shared_ptr<NativePushTokenProvider> provider = std::make_shared<NativePushTokenProvider>();
  // The base URL ends in a slash, and the registration path joins it with a single slash (see the
  // expected URL in TurningOnRegistersTheTokenDirectly).
  PushNotificationService service{QUrl("https://api.quenvex.test:8443/"), https, provider, provider};
};

TEST_F(PushTest, ProviderMapsTheChannelsAnswers) {
  struct TokenCase {
    const char* name;
    MethodResponse reply;
    QString result;
  };
  const TokenCase tokens[] = {
      {"text", MethodSuccess{"  tok-1 \n"}, "tok-1"},
      {"spaces only", MethodSuccess{"   "}, "<none>"},
      {"null", MethodSuccess{}, "<none>"},
      {"not implemented", MethodNotImplemented{}, "<none>"},
      {"unsupported", MethodError{"unsupported", "no push", {}}, "<none>"},
      {"permission_denied", MethodError{"permission_denied", "denied", {}}, "<none>"},
      {"request_pending", MethodError{"request_pending", "busy", {}}, "PlatformException(request_pending, busy)"},
      {"a number", MethodSuccess{7}, "requestPushToken answered a value of type int"},
  };
  for (const TokenCase& c : tokens) {
    SCOPED_TRACE(c.name);
    hostAnswers("requestPushToken", c.reply);
    // First a check for a throw. When the call throws, its text is the whole result of the case.
    const QString failure = thrown(provider->requestPushToken());
    if (!failure.isEmpty()) {
      EXPECT_EQ(failure, c.result);
      continue;
    }
    // thrown consumed the first result, so the value comes from a second call on the same scripted
    // reply.
    EXPECT_EQ(runTask(provider->requestPushToken()).value_or("<none>"), c.result);
  }

  struct StatusCase {
    const char* name;
    MethodResponse reply;
    Status status;
  };
  // Only the exact lowercase strings map to a status. "Authorized" differs only in case and still
  // becomes unsupported, as do null, a bool, not implemented and the unsupported error.
  const StatusCase statuses[] = {
      {"authorized", MethodSuccess{"authorized"}, Status::authorized},
      {"denied", MethodSuccess{"denied"}, Status::denied},
      {"not_determined", MethodSuccess{"not_determined"}, Status::notDetermined},
      {"other case", MethodSuccess{"Authorized"}, Status::unsupported},
      {"null", MethodSuccess{}, Status::unsupported},
      {"a bool", MethodSuccess{true}, Status::unsupported},
      {"not implemented", MethodNotImplemented{}, Status::unsupported},
      {"unsupported", MethodError{"unsupported", "", {}}, Status::unsupported},
  };
  for (const StatusCase& c : statuses) {
    SCOPED_TRACE(c.name);
    hostAnswers("notificationPermissionStatus", c.reply);
    EXPECT_EQ(toString(runTask(provider->notificationPermissionStatus())), toString(c.status));
  }
  // Error codes other than unsupported are not absorbed; they come out as PlatformException.
  hostAnswers("notificationPermissionStatus", MethodError{"permission_failed", "x", {}});
  EXPECT_EQ(thrown(provider->notificationPermissionStatus()), u"PlatformException(permission_failed, x)");

  struct GrantCase {
    const char* name;
    MethodResponse reply;
    QString result;
  };
  // Null, not implemented and the unsupported error all count as a refused grant. A text reply is
  // of the wrong type, reported as "String".
  const GrantCase grants[] = {
      {"true", MethodSuccess{true}, "true"},
      {"false", MethodSuccess{false}, "false"},
      {"null", MethodSuccess{}, "false"},
      {"not implemented", MethodNotImplemented{}, "false"},
      {"unsupported", MethodError{"unsupported", "", {}}, "false"},
      {"permission_failed", MethodError{"permission_failed", "x", {}}, "PlatformException(permission_failed, x)"},
      {"a text", MethodSuccess{"yes"}, "requestNotificationPermission answered a value of type String"},
  };
  for (const GrantCase& c : grants) {
    SCOPED_TRACE(c.name);
    hostAnswers("requestNotificationPermission", c.reply);
    const QString failure = thrown(provider->requestNotificationPermission());
    if (!failure.isEmpty()) {
      EXPECT_EQ(failure, c.result);
      continue;
    }
    EXPECT_EQ(QString::fromLatin1(runTask(provider->requestNotificationPermission()) ? "true" : "false"), c.result);
  }

  // Not implemented, unsupported and a null success all count as disabled without an error.
  for (MethodResponse ignored : {MethodResponse{MethodNotImplemented{}}, MethodResponse{MethodError{"unsupported", "", {}}},
                                 MethodResponse{MethodSuccess{}}}) {
    hostAnswers("disablePushNotifications", ignored);
    EXPECT_EQ(thrown(provider->disablePushNotifications()), u"");
  }
  hostAnswers("disablePushNotifications", MethodError{"disable_failed", "x", {}});
  EXPECT_EQ(thrown(provider->disablePushNotifications()), u"PlatformException(disable_failed, x)");
  // Every push call the provider made in this test carried null arguments.
  for (const RecordedCall& call : host.calls()) EXPECT_TRUE(call.arguments.isNull()) << call.method;
}

// While no switch is stored, appEnabled follows the permission. A stored true holds even under a
// denied permission, but enabled() also needs the permission, so it stays false.
TEST_F(PushTest, TheSwitchFollowsThePermissionUntilStored) {
  permission("not_determined");
  PushNotificationSettings settings = runTask(service.loadSettings());
  EXPECT_FALSE(settings.appEnabled);
  EXPECT_FALSE(settings.enabled());

  permission("authorized");
  EXPECT_TRUE(runTask(service.loadSettings()).enabled());

  service.setAppNotificationsEnabled(true);
  permission("denied");
  settings = runTask(service.loadSettings());
  EXPECT_TRUE(settings.appEnabled);
  EXPECT_FALSE(settings.enabled());
  EXPECT_EQ(toString(settings.permission), u"PushNotificationPermissionStatus.denied");

  // A stored text is not a boolean. It is treated as never stored, so appEnabled follows the
  // authorized permission again and a line is logged.
  preferences->set("push_notifications_enabled", QStringLiteral("true"));
  permission("authorized");
  EXPECT_TRUE(runTask(service.loadSettings()).appEnabled) << "a text counts as never stored";
  EXPECT_TRUE(logged("PushNotificationService [push] stored switch is not a boolean"));
}

TEST_F(PushTest, TurningOnRegistersTheTokenDirectly) {
  // The permission is already authorized, so no permission request is expected. The token "
  // apns-token " is trimmed before it goes into the JSON body.
  permission("authorized");
  hostAnswers("requestPushToken", MethodSuccess{" apns-token "});
  const PushNotificationSettings settings = runTask(service.setNotificationsEnabled(true, QStringLiteral(" sec.ret ")));
  EXPECT_EQ(settings, (PushNotificationSettings{true, Status::authorized}));
  EXPECT_EQ(storedSwitch(), true);
  EXPECT_TRUE(host.callsOf("requestNotificationPermission").empty()) << "already authorized";
  ASSERT_EQ(https->posts.size(), 1u);
  const RecordingHttps::Post& post = https->posts[0];
  EXPECT_EQ(post.url, QUrl("https://api.quenvex.test:8443/api/v1/push/sns/register"));
  // The secret goes into X-Device-Auth unchanged, spaces included. An empty or whitespace-only
  // secret is refused outright (see EmptySecretAndTurningOff).
  EXPECT_EQ(post.headers, (HttpHeaders{{"content-type", "application/json"}, {"X-Device-Auth", " sec.ret "}}));
  EXPECT_EQ(post.body, R"({"platform":"macos","token":"apns-token"})");
  // Bounded as the device-secret request is: a silent origin does not hold the caller.
  EXPECT_EQ(post.limit, std::chrono::seconds(30));
  EXPECT_EQ(post.limit, DeviceSecretService::kFetchLimit);

  // registerFirstLaunchDevice can also be called directly, and a non-success status surfaces its
  // number in the exception text.
  https->status = 403;
  EXPECT_EQ(thrown(service.registerFirstLaunchDevice(QStringLiteral("s"))),
            u"PushNotificationException: SNS registration failed with status 403");
}

TEST_F(PushTest, TurningOnWithoutPermissionOrTokenEndsOff) {
  struct Case {
    const char* name;
    const char* status;
    MethodResponse grant;
    MethodResponse token;
    QString failure;
    std::size_t permissionRequests;
  };
  // `failure` is "" when the attempt quietly ends off, and `permissionRequests` is how many
  // permission requests the attempt adds. Traces: not_determined asks once and is refused, so it
  // ends off. denied still asks, but a blank token throws. authorized does not ask, and the
  // refused token throws.
  const Case cases[] = {
      {"refused", "not_determined", MethodSuccess{false}, MethodSuccess{"t"}, "", 1},
      {"granted, no token", "denied", MethodSuccess{true}, MethodSuccess{"  "},
       "PushNotificationException: Push notifications are not available on this device.", 1},
      {"token refused", "authorized", MethodSuccess{true}, MethodError{"permission_denied", "", {}},
       "PushNotificationException: Push notifications are not available on this device.", 0},
      {"this platform's host", "unsupported", MethodSuccess{false},
       MethodError{"permission_denied", "notification permission denied", {}}, "", 1},
      {"no push channel", "unsupported", MethodNotImplemented{}, MethodNotImplemented{}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The switch is stored true before each attempt, so the false checked afterwards must come
    // from this attempt.
    preferences->set("push_notifications_enabled", true);
    permission(c.status);
    hostAnswers("requestNotificationPermission", c.grant);
    hostAnswers("requestPushToken", c.token);
    // This case re-scripts all three methods as not implemented, replacing the replies set just
    // above.
    if (std::string(c.name) == "no push channel") {
      for (const char* method : {"notificationPermissionStatus", "requestNotificationPermission", "requestPushToken"}) {
        hostAnswers(method, MethodNotImplemented{});
      }
    }
    // Host calls accumulate across cases, so the permission requests are counted from this point.
    const auto asked = host.callsOf("requestNotificationPermission").size();
    EXPECT_EQ(thrown(service.setNotificationsEnabled(true, QStringLiteral("sec"))), c.failure);
    EXPECT_EQ(storedSwitch(), false);
    EXPECT_EQ(host.callsOf("requestNotificationPermission").size(), asked + c.permissionRequests);
    if (c.failure.isEmpty()) {
      // An attempt that ended off without throwing is repeated, and its returned settings must
      // also read off.
      EXPECT_FALSE(runTask(service.setNotificationsEnabled(true, QStringLiteral("sec"))).enabled());
    }
  }
  // No case got as far as registering, so nothing was posted.
  EXPECT_TRUE(https->posts.empty());
}

TEST_F(PushTest, EmptySecretAndTurningOff) {
  permission("authorized");
  // Both the empty and the whitespace-only secret are refused before any token request, and
  // nothing is stored.
  for (const char* secret : {"", "  \t"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(thrown(service.setNotificationsEnabled(true, QString::fromLatin1(secret))),
              u"PushNotificationException: device_not_initialized");
    EXPECT_EQ(thrown(service.registerFirstLaunchDevice(QString::fromLatin1(secret))),
              u"PushNotificationException: device_not_initialized");
  }
  EXPECT_TRUE(host.callsOf("requestPushToken").empty());
  EXPECT_FALSE(storedSwitch().has_value());

  // Turning off needs no secret. It stores false, calls disable once and reports the current
  // permission.
  const PushNotificationSettings off = runTask(service.setNotificationsEnabled(false, QString()));
  EXPECT_EQ(off, (PushNotificationSettings{false, Status::authorized}));
  EXPECT_EQ(storedSwitch(), false);
  EXPECT_EQ(host.callsOf("disablePushNotifications").size(), 1u);
  // A disable error is not absorbed when turning off; it propagates as a PlatformException.
  hostAnswers("disablePushNotifications", MethodError{"disable_failed", "x", {}});
  EXPECT_EQ(thrown(service.setNotificationsEnabled(false, QString())), u"PlatformException(disable_failed, x)");
}

}  // namespace
}  // namespace quenvex::app::test
