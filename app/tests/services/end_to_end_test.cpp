// The services end to end: the device secret straight from the origin over
// HTTPS, and every other request through the real host, the core, the test
// node and nginx to the fake REST API (fixtures fake_api, api_origin,
// test_node, unbound, test_pki).
#include "prefs/ini_preferences.h"
#include "services/auth_service.h"
#include "services/device_secret_service.h"
#include "services/http_client.h"
#include "services/user_dynamic_config_service.h"
#include "testbed_test.h"

namespace quenvex::app::test {
namespace {

// What a task threw, as "<type>: <text>"; "" when it did not.
template <typename Make>
QString failureOf(Make make) {
  // Drives the task to completion within kTestbedLimit. The catch clauses run from specific to
  // general, so the two service exceptions are tagged by their type before std::exception takes
  // the rest.
  return runTask([make]() -> QCoro::Task<QString> {
    try {
      co_await make();
    } catch (const AuthException& e) {
      co_return QStringLiteral("AuthException: ") + e.message();
    } catch (const DeviceSecretException& e) {
      co_return QStringLiteral("DeviceSecretException: ") + e.message();
    } catch (const std::exception& e) {
      co_return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    co_return QString();
  }(), kTestbedLimit);
}

// Uses TestbedTest's fixtures and helpers unchanged.
class EndToEndTest : public TestbedTest {};

TEST_F(EndToEndTest, DeviceSecretIsFetchedOnceStoredAndVerified) {
  // Returns the secret the origin issued, which must also be the item stored under
  // "device_secret_v2".
  const QString secret = verifiedDevice();
  EXPECT_EQ(storage_->items().at(QStringLiteral("device_secret_v2")), secret);
  // A fresh service on the same storage must refuse before sending anything, so the fake's log
  // still shows a single POST.
  EXPECT_EQ(failureOf([this] { return DeviceSecretService(storage_).fetchAndSaveSecret(); }),
            u"DeviceSecretException: Refusing to overwrite an existing device secret.");
  const QJsonArray posts = requestsTo(QStringLiteral("/api/v1/device-secret"));
  ASSERT_EQ(posts.size(), 1) << "the second fetch is refused unsent";
  const QByteArray body = bodyOf(posts[0]);
  // The device_id is empty and the user agent starts with the product prefix; the rest of the body
  // is not pinned.
  EXPECT_TRUE(body.startsWith(R"({"device_id":"","user_agent":"Quenvex/1.0)")) << body.toStdString();
}

TEST_F(EndToEndTest, RegistersVerifiesSignsInWithASecondFactorAndKeepsTheSession) {
  const QString secret = verifiedDevice();
  const QString email = QStringLiteral("anna.smith@example.test");
  const QString token = signedIn(email, QStringLiteral("correct horse 1"));
  EXPECT_EQ(storage_->items().at(QStringLiteral("auth_token")), token);
  EXPECT_EQ(AuthService::currentUserDisplayName(), u"Anna.smith");

  // A restart: nothing in memory, the stored token comes back.
  AppState::instance().reset();
  // After the reset, the token can only come from storage_.
  EXPECT_EQ(await(AuthService().loadToken()), token);

  // Two-factor on: the bare sign-in is refused with the exact code, then the code passes.
  AppState::instance().deviceSecret = secret;
  // The fake's /totp control call turns on the second factor for this account and returns the code
  // it now expects.
  const QString totp = fake_.post(QStringLiteral("/totp"), {{"email", email}}).value(u"code").toString();
  EXPECT_EQ(failureOf([=] { return AuthService().login(email, QStringLiteral("correct horse 1")); }),
            u"AuthException: totp_required");
  const QString second = await(AuthService().login(email, QStringLiteral("correct horse 1"), totp));
  EXPECT_FALSE(second.isEmpty());

  // What went over the wire: the bodies' key order and the device header.
  const QJsonArray logins = requestsTo(QStringLiteral("/api/v1/auth/login"));
  // The first login is the one refused without a code and the second carries it, so index 1 is the
  // accepted one.
  ASSERT_EQ(logins.size(), 2);
  EXPECT_EQ(bodyOf(logins[1]),
            QStringLiteral(R"({"email":"%1","password":"correct horse 1","totp_code":"%2"})").arg(email, totp).toUtf8());
  QStringList headerNames;
  // Header names are lowercased first, so the check does not depend on the case the sender used.
  for (const QJsonValue& header : logins[1][u"headers"].toArray()) headerNames << header[0].toString().toLower();
  EXPECT_TRUE(headerNames.contains(u"x-device-auth"));
  const QJsonArray registrations = requestsTo(QStringLiteral("/api/v1/auth/register"));
  ASSERT_EQ(registrations.size(), 1);
  EXPECT_EQ(bodyOf(registrations[0]),
            QStringLiteral(R"({"email":"%1","password":"correct horse 1"})").arg(email).toUtf8());
}

TEST_F(EndToEndTest, FollowsTheServersCarrierAndCachesItPerUser) {
  verifiedDevice();
  const QString email = QStringLiteral("carrier@example.test");
  const QString token = signedIn(email, QStringLiteral("correct horse 2"));
  // Tells the fake to answer this account's dynamic config with quic.
  fake_.post(QStringLiteral("/carrier"), {{"email", email}, {"carrier", "quic"}});
  // An INI-file store in the test's assets folder replaces the default, so the cache is written to
  // a real file.
  auto preferences = std::make_shared<prefs::IniPreferences>(assets_.filePath(QStringLiteral("preferences.ini")));
  prefs::Preferences::setDefaultInstance(preferences);

  await(UserDynamicConfigService::instance().refresh(/*force=*/true));
  EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::quic);
  // The cache key uses the id that userIdOf derives from the token, the same id the service writes
  // under.
  const auto userId = UserDynamicConfigService::userIdOf(token);
  ASSERT_TRUE(userId);
  const auto cached = preferences->getString(QStringLiteral("user_dynamic_config:") + *userId);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->startsWith(u"{\"vless_carrier\":\"quic\",\"expires_at\":")) << cached->toStdString();

  // The next start applies the cache before the network answers.
  AppState::instance().vlessCarrier = VlessCarrier::http2;
  await(UserDynamicConfigService::instance().loadCachedForCurrentUser());
  EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::quic);
}

TEST_F(EndToEndTest, ConcurrentInvalidAuthAnswersEndTheSessionOnce) {
  int invalidations = 0;
  SessionManager::instance().setOnSessionInvalidated([&]() -> QCoro::Task<void> {
    ++invalidations;
    co_return;
  });
  AppState::instance().authToken = QStringLiteral("a.b.c");
  // The fake answers the next three calls to this path with a 401 and invalid_auth.
  fake_.post(QStringLiteral("/script"), {{"path", "/api/v1/expired"},
                                         {"status", 401},
                                         {"body", R"({"error":"invalid_auth"})"},
                                         {"times", 3}});
  // All three requests start before any is awaited, so each answer arrives while the other
  // requests are still pending.
  const auto statuses = runTask([]() -> QCoro::Task<std::vector<int>> {
    const ApiHeaders bearer{{QStringLiteral("Authorization"), QStringLiteral("Bearer a.b.c")}};
    auto a = HTTPClient::shared().get(QStringLiteral("/api/v1/expired"), bearer);
    auto b = HTTPClient::shared().get(QStringLiteral("/api/v1/expired"), bearer);
    auto c = HTTPClient::shared().post(QStringLiteral("/api/v1/expired"), bearer);
    std::vector<int> out;
    out.push_back((co_await a).statusCode);
    out.push_back((co_await b).statusCode);
    out.push_back((co_await c).statusCode);
    co_return out;
  }(), kTestbedLimit);
  // Lets queued handlers, such as the session-invalidation callback, finish before the checks.
  engine::test::drainEvents();
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401}));
  EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/expired")).size(), 3) << "each reached the service";
  // Three invalid answers must lead to one invalidation, and the token must be cleared.
  EXPECT_EQ(invalidations, 1);
  EXPECT_FALSE(AppState::instance().authToken);
}

TEST_F(EndToEndTest, NoSecretReachesTheLog) {
  const QString secret = verifiedDevice();
  const QString email = QStringLiteral("quiet@example.test");
  const QString password = QStringLiteral("never in the log 3");
  const QString token = signedIn(email, password);
  // The last e-mail code, read after sign-up, joins the values that must never appear in the log.
  const QString code = fake_.lastCode(email);
  await(AuthService().login(email, password));
  await(UserDynamicConfigService::instance().refresh(/*force=*/true));
  ASSERT_FALSE(logs.isEmpty());
  // Each log line is checked against all four values: secret, token, password and code.
  for (const QString& line : logs) {
    for (const QString& hidden : {secret, token, password, code}) {
      EXPECT_FALSE(line.contains(hidden)) << line.toStdString();
    }
  }
}

}  // namespace
}  // namespace quenvex::app::test
