// The per-user carrier: the 30 s throttle, joining a refresh in flight, what
// an answer applies and caches, the cache on the next start, bad answers.
#include "prefs/preferences.h"
#include "services/user_dynamic_config_service.h"
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using engine::MethodSuccess;
using std::chrono::seconds;

// The channel name as a std::string, the form that FakeHost's answer and hold take for their
// channel argument.
const std::string kVpn = kVpnChannel;

// Builds a three-part dotted token from a fixed header, the given JSON payload and a fixed last
// part, so only the middle part varies between cases. Each part is Base64 without trailing '='
// padding. The alphabet argument lets a case use the standard alphabet instead of the URL-safe
// one.
QString tokenWith(const QByteArray& payloadJson, QByteArray::Base64Options alphabet = QByteArray::Base64UrlEncoding) {
  const auto part = [&](const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(alphabet | QByteArray::OmitTrailingEquals));
  };
  return part(R"({"alg":"HS256"})") + u'.' + part(payloadJson) + QStringLiteral(".c2ln");
}

// Equals the uuid inside the token that SetUp signs in with, so it names the default user's cache
// entry in the preferences.
const QString kUuid = QStringLiteral("0123456789abcdef0123456789abcdef");

class DynamicConfigTest : public ServicesTest {
 protected:
  // Points the preferences singleton at this test's in-memory store before resetting the service.
  // It then signs in with a token whose uuid is kUuid, sets a device secret and scripts a quic
  // answer whose expiry lies far ahead, so a plain refresh() succeeds.
  void SetUp() override {
    ServicesTest::SetUp();
    prefs::Preferences::setDefaultInstance(preferences);
    UserDynamicConfigService::instance().reset();
    AppState::instance().authToken = tokenWith(R"({"uuid":"0123456789abcdef0123456789abcdef","sub":"a@b.c"})");
    AppState::instance().deviceSecret = QStringLiteral("device-secret");
    answer(R"({"vless_carrier":"quic","expires_at":1900000000})");
  }
  // Resets the service and swaps in a fresh store, so neither service state nor a cached entry
  // carries into the next test.
  void TearDown() override {
    UserDynamicConfigService::instance().reset();
    prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
    ServicesTest::TearDown();
  }

  // Replaces the standing httpRequest answer on the vpn channel with an envelope of the given
  // status and body.
  void answer(const std::string& body, int status = 200) {
    host.answer(kVpn, "httpRequest", MethodSuccess{envelope(status, body)});
  }
  // Each service call is wrapped in run() so that runTask has a task with a value to drive to
  // completion.
  void refresh(bool force = false) { runTask(run(UserDynamicConfigService::instance().refresh(force))); }
  void loadCached() { runTask(run(UserDynamicConfigService::instance().loadCachedForCurrentUser())); }
  // Adapts a void task to Task<bool>, the form these helpers hand to runTask.
  static QCoro::Task<bool> run(QCoro::Task<void> task) {
    co_await task;
    co_return true;
  }
  // Counts every httpRequest the host recorded, including calls it is still holding.
  std::size_t requests() const { return host.callsOf("httpRequest").size(); }
  // Reads the per-user entry "user_dynamic_config:<id>"; nullopt means there is no entry.
  std::optional<QString> cached(const QString& id = kUuid) const {
    return preferences->getString(QStringLiteral("user_dynamic_config:") + id);
  }

  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
};

TEST_F(DynamicConfigTest, AppliesAndCachesTheServersCarrierWithTheTokensHeaders) {
  refresh();
  EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::quic);
  // The cached text is the body exactly as received, with its key order unchanged.
  EXPECT_EQ(cached(), u"{\"vless_carrier\":\"quic\",\"expires_at\":1900000000}");
  const auto sent = std::get<engine::EncodableMap>(host.callsOf("httpRequest").at(0).arguments);
  EXPECT_EQ(sent.at("path"), engine::EncodableValue("/api/v1/user/dynamic-config"));
  EXPECT_EQ(sent.at("method"), engine::EncodableValue("GET"));
  const auto headers = std::get<engine::EncodableMap>(sent.at("headers"));
  // The Authorization header is "Bearer " followed by the current token, unchanged.
  EXPECT_EQ(headers.at("Authorization"), engine::EncodableValue(("Bearer " + AppState::instance().authToken->toStdString())));
  EXPECT_EQ(headers.at("X-Device-Auth"), engine::EncodableValue("device-secret"));
}

// Trace: request 1 goes out at t=0 and fails. At t=29 an unforced refresh is still within 30 s of
// that start, so nothing is sent. A forced one sends request 2 at t=29, and another sends request
// 3 at t=34. At t=64 the unforced refresh is 30 s past request 3's start, so it sends request 4.
TEST_F(DynamicConfigTest, ThrottlesFor30sFromEachStartFailuresIncluded) {
  answer(R"({"error":"boom"})", 500);
  refresh();
  EXPECT_TRUE(logged(QStringLiteral("UserDynamicConfigService [dynamic-config] refresh failed status=500")));
  clock.advance(seconds(29));
  refresh();
  EXPECT_EQ(requests(), 1u) << "a failed refresh still blocks unforced ones";
  refresh(/*force=*/true);
  EXPECT_EQ(requests(), 2u);
  clock.advance(seconds(5));
  refresh(/*force=*/true);
  EXPECT_EQ(requests(), 3u) << "forced 5 s after another sends again";
  clock.advance(seconds(30));
  refresh();
  EXPECT_EQ(requests(), 4u);
}

// Both calls start while the host holds httpRequest. The forced call joins the refresh already in
// flight instead of sending, so one request serves both callers.
TEST_F(DynamicConfigTest, CallersJoinTheRefreshInFlightForcedOrNot) {
  host.hold(kVpn, "httpRequest");
  auto first = run(UserDynamicConfigService::instance().refresh());
  auto forced = run(UserDynamicConfigService::instance().refresh(true));
  // Lets both tasks reach their await on the held call before it is released.
  engine::test::drainEvents();
  host.release(kVpn, "httpRequest");
  runTask(std::move(first));
  runTask(std::move(forced));
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::quic);
}

TEST_F(DynamicConfigTest, AnAnswerForAnEndedSessionIsNeitherAppliedNorCached) {
  host.hold(kVpn, "httpRequest");
  auto pending = run(UserDynamicConfigService::instance().refresh());
  engine::test::drainEvents();
  // The session switches to another uuid while the answer is held. On release, the answer belongs
  // to a user who is no longer signed in, so the carrier stays at http2 and no key is written.
  AppState::instance().authToken = tokenWith(R"({"uuid":"ffffffffffffffffffffffffffffffff"})");
  host.release(kVpn, "httpRequest");
  runTask(std::move(pending));
  EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::http2);
  EXPECT_TRUE(preferences->keys().isEmpty());
}

// Every case forces its refresh so the throttle never skips it, and none changes the carrier or
// writes the store. The first four are dropped silently: a zero expiry, no expiry, a non-object,
// and a stray 0xff byte inside the carrier string. The last three give an expiry that is not an
// in-range whole number, and each logs an error.
TEST_F(DynamicConfigTest, AnswersThatChangeNothing) {
  const std::vector<std::pair<std::string, bool>> cases = {
      // body, whether an error is logged
      {R"({"vless_carrier":"quic","expires_at":0})", false},
      {R"({"vless_carrier":"quic"})", false},
      {R"(["quic"])", false},
      {"{\"vless_carrier\":\"qu\xffic\",\"expires_at\":1900000000}", false},
      {R"({"vless_carrier":"quic","expires_at":1.9e9})", true},
      {R"({"vless_carrier":"quic","expires_at":"1900000000"})", true},
      {R"({"vless_carrier":"quic","expires_at":99999999999999999999})", true},
  };
  for (const auto& [body, errorLogged] : cases) {
    SCOPED_TRACE(body);
    // Cleared for each case so that logged() sees only that case's lines.
    logs.clear();
    answer(body);
    refresh(/*force=*/true);
    EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::http2);
    EXPECT_TRUE(preferences->keys().isEmpty());
    EXPECT_EQ(logged(QStringLiteral("[dynamic-config] refresh error: ")), errorLogged);
  }
}

// Each forced refresh lacks one of the two credentials, and neither sends a request.
TEST_F(DynamicConfigTest, NothingIsAskedWithoutTokenOrSecret) {
  AppState::instance().deviceSecret = QString();
  refresh(true);
  AppState::instance().deviceSecret = QStringLiteral("s");
  AppState::instance().authToken.reset();
  refresh(true);
  EXPECT_EQ(requests(), 0u);
}

// The uuid wins when it is a non-empty string; an empty or non-string uuid falls back to sub. An
// empty sub, a two-part token, a middle part that does not decode, or a non-object payload gives
// nullopt.
TEST_F(DynamicConfigTest, UserIdIsTheUuidElseTheSubOfEitherAlphabet) {
  const std::vector<std::pair<QString, std::optional<QString>>> cases = {
      {tokenWith(R"({"uuid":"u1","sub":"s1"})"), QStringLiteral("u1")},
      {tokenWith(R"({"uuid":"","sub":"s1"})"), QStringLiteral("s1")},
      {tokenWith(R"({"uuid":7,"sub":"s1"})"), QStringLiteral("s1")},
      // "???" encodes to "Pz8/" in the standard alphabet.
      {tokenWith(R"({"sub":"???"})", QByteArray::Base64Encoding), QStringLiteral("???")},
      {tokenWith(R"({"sub":""})"), std::nullopt},
      {QStringLiteral("a.b"), std::nullopt},
      {QStringLiteral("a.!!!.c"), std::nullopt},
      {tokenWith("[1]"), std::nullopt},
  };
  for (const auto& [token, id] : cases) {
    SCOPED_TRACE(token.toStdString());
    EXPECT_EQ(UserDynamicConfigService::userIdOf(token), id);
  }
}

// An entry applies only while expires_at is strictly after now: now+1 gives quic, but exactly now
// falls back to http2. A missing expiry, a non-object or an empty entry fall back silently; a
// string expiry also logs a parse failure.
TEST_F(DynamicConfigTest, TheCacheAppliesOnlyUntilItExpires) {
  const QString key = QStringLiteral("user_dynamic_config:") + kUuid;
  const qint64 now = clock.now().toSecsSinceEpoch();
  const std::vector<std::tuple<QString, VlessCarrier, bool>> cases = {
      // entry, carrier, parse failure logged
      {QStringLiteral(R"({"vless_carrier":"quic","expires_at":%1})").arg(now + 1), VlessCarrier::quic, false},
      {QStringLiteral(R"({"vless_carrier":"quic","expires_at":%1})").arg(now), VlessCarrier::http2, false},
      {QStringLiteral(R"({"vless_carrier":"quic"})"), VlessCarrier::http2, false},
      {QStringLiteral(R"(["quic"])"), VlessCarrier::http2, false},
      {QString(), VlessCarrier::http2, false},
      {QStringLiteral(R"({"vless_carrier":"quic","expires_at":"soon"})"), VlessCarrier::http2, true},
  };
  for (const auto& [entry, carrier, failureLogged] : cases) {
    SCOPED_TRACE(entry.toStdString());
    logs.clear();
    // The carrier is set to quic before each load, so an http2 result shows that loadCached reset
    // it rather than leaving it alone.
    AppState::instance().vlessCarrier = VlessCarrier::quic;
    preferences->set(key, entry);
    loadCached();
    EXPECT_EQ(AppState::instance().vlessCarrier, carrier);
    EXPECT_EQ(logged(QStringLiteral("[dynamic-config] cached config parse failed: ")), failureLogged);
  }
  // Another user's token reads nothing of this entry.
  preferences->set(key, QStringLiteral(R"({"vless_carrier":"quic","expires_at":%1})").arg(now + 100));
  // The key still holds kUuid's entry, but the token now names "another", so the lookup uses a
  // different key.
  AppState::instance().authToken = tokenWith(R"({"uuid":"another"})");
  loadCached();
  EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::http2);
}

TEST_F(DynamicConfigTest, ClearingResetsTheCarrierAndDropsOnlyTheCurrentUsersEntry) {
  // The refresh writes the current user's entry, and a second user's entry is added beside it to
  // show that clearing removes only the current id's entry.
  refresh();
  preferences->set(QStringLiteral("user_dynamic_config:other"), QStringLiteral("{}"));
  runTask(run(UserDynamicConfigService::instance().clearCachedForCurrentUser()));
  EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::http2);
  EXPECT_FALSE(cached());
  EXPECT_TRUE(cached(QStringLiteral("other")));
}

}  // namespace
}  // namespace quenvex::app::test
