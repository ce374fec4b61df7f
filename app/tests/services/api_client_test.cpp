// The API client over a faked host: what one "httpRequest" carries, the
// envelope, the retry rule and the session end on "invalid_auth".
#include "services/http_client.h"

#include <functional>

#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using engine::ByteList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;
using engine::MethodNotImplemented;
using engine::MethodSuccess;

// A std::string copy of the channel name, the form host.answer takes as its first argument.
const std::string kVpn = kVpnChannel;

// Runs `call` and gives what it threw, as text ("" when it answered).
template <typename Call>
QString failureOf(Call call) {
  // The coroutine turns each of the three known failure types into prefixed text, so a test can
  // compare one string. Any other exception is not caught and leaves through runTask. `call` is
  // captured by value, so the coroutine frame holds its own copy.
  return runTask([call]() -> QCoro::Task<QString> {
    try {
      co_await call();
    } catch (const ApiNetworkException& e) {
      co_return QStringLiteral("network: ") + e.detail();
    } catch (const ApiFormatException& e) {
      co_return QStringLiteral("format: ") + QString::fromUtf8(e.what());
    } catch (const MissingPluginException&) {
      co_return QStringLiteral("missing plugin");
    }
    co_return QString();
  }());
}

class ApiClientTest : public ServicesTest {};

// One post becomes exactly one "httpRequest" call. Its map carries the method, path, body bytes,
// headers, the server-groups text and the carrier wire value. With no groups given, "[]" is sent.
// The log's envelope=6B is 2 status bytes plus the 4 bytes of "made".
TEST_F(ApiClientTest, SendsOneCallWithTheRequestTheCarrierAndTheDirectory) {
  AppState::instance().vlessCarrier = VlessCarrier::quic;
  host.answer(kVpn, "httpRequest", MethodSuccess{envelope(201, "made")});
  const ApiResponse response = runTask(HTTPClient::shared().post(
      QStringLiteral("/api/v1/auth/login"), {{QStringLiteral("X-Device-Auth"), QStringLiteral("secret")}}, "{\"a\":1}"));
  EXPECT_EQ(response.statusCode, 201);
  EXPECT_EQ(response.bodyBytes, "made");

  ASSERT_EQ(host.callsOf("httpRequest").size(), 1u);
  const EncodableValue sent = host.callsOf("httpRequest")[0].arguments;
  EXPECT_EQ(member(sent, "method"), EncodableValue("POST"));
  EXPECT_EQ(member(sent, "path"), EncodableValue("/api/v1/auth/login"));
  // The body goes out as raw bytes in their order, not as a string.
  EXPECT_EQ(member(sent, "body"), EncodableValue(ByteList{'{', '"', 'a', '"', ':', '1', '}'}));
  EXPECT_EQ(member(sent, "headers"), EncodableValue(EncodableMap{{"X-Device-Auth", "secret"}}));
  EXPECT_EQ(member(sent, "serverGroups"), EncodableValue("[]"));
  EXPECT_EQ(member(sent, "vlessCarrier"), EncodableValue("quic"));
  EXPECT_TRUE(logged(QStringLiteral("ApiClient [api] invoke start: method=httpRequest path=/api/v1/auth/login")));
  EXPECT_TRUE(logged(QStringLiteral("ApiClient [api] invoke ok: method=httpRequest path=/api/v1/auth/login envelope=6B elapsed=")));
}

// An empty header list is sent as null rather than an empty map, and a missing body as an empty
// byte list. The third argument of get replaces the server-groups text verbatim. No carrier is set
// in this test, and "http2" is what goes out.
TEST_F(ApiClientTest, LeavesOutEmptyHeadersAndSendsAnEmptyBodyAndTheOverride) {
  runTask(HTTPClient::shared().get(QStringLiteral("/api/v1/devices"), {}, QStringLiteral("[{\"servers\":[]}]")));
  const EncodableValue sent = host.callsOf("httpRequest").at(0).arguments;
  EXPECT_TRUE(member(sent, "headers").isNull());
  EXPECT_EQ(member(sent, "body"), EncodableValue(ByteList{}));
  EXPECT_EQ(member(sent, "method"), EncodableValue("GET"));
  EXPECT_EQ(member(sent, "serverGroups"), EncodableValue("[{\"servers\":[]}]"));
  EXPECT_EQ(member(sent, "vlessCarrier"), EncodableValue("http2"));

  // The method name is upper-cased before sending, so "put" arrives as "PUT".
  runTask(HTTPClient::shared().request(QStringLiteral("put"), QStringLiteral("/api/v1/ai/model")));
  EXPECT_EQ(member(host.callsOf("httpRequest").at(1).arguments, "method"), EncodableValue("PUT"));
}

TEST_F(ApiClientTest, DecodesTheEnvelope) {
  // Each envelope holds the status in its first two bytes, high byte first, then the body.
  // 0x01,0x91 gives 1*256+145 = 401 with an empty body. 0x00,0xc8 gives 200 with "ok".
  // 0xff,0xff,0x00 gives 65535 with a one-byte body holding a zero byte.
  const std::vector<std::tuple<ByteList, int, QByteArray>> cases = {
      {{0x01, 0x91}, 401, ""}, {{0x00, 0xc8, 'o', 'k'}, 200, "ok"}, {{0xff, 0xff, 0x00}, 65535, QByteArray(1, '\0')}};
  for (const auto& [bytes, status, body] : cases) {
    const ApiResponse response = HTTPClient::decodeEnvelope(bytes);
    EXPECT_EQ(response.statusCode, status);
    EXPECT_EQ(response.bodyBytes, body);
  }
  // One byte cannot hold the two-byte status, so decoding fails with ApiFormatException, which the
  // client does not retry.
  host.answer(kVpn, "httpRequest", MethodSuccess{ByteList{0x01}});
  EXPECT_TRUE(failureOf([] { return HTTPClient::shared().get(QStringLiteral("/p")); }).startsWith(u"format: "));
  EXPECT_EQ(host.callsOf("httpRequest").size(), 1u) << "a format error is not retried";
}

// A platform error from the host becomes ApiNetworkException. For a GET, the client waits
// HTTPClient::kRetryDelay and tries once more. The second failure reaches the caller, with the
// error shown as PlatformException(code, message).
TEST_F(ApiClientTest, RetriesAGetOnceAfterTheDelayButNeverAPost) {
  host.answer(kVpn, "httpRequest", MethodError{"quenvex_api_failed", "HTTP request failed", {}});
  // Time moves by hand: the retry waits neither 1 ms less nor more.
  QString failure;
  bool ended = false;
  auto attempt = [&]() -> QCoro::Task<void> {
    try {
      co_await HTTPClient::shared().get(QStringLiteral("/api/v1/user/dynamic-config"));
    } catch (const ApiNetworkException& e) {
      failure = QStringLiteral("network: ") + e.detail();
    }
    ended = true;
  };
  // The task is started here but left pending. drainEvents runs it up to the first answer and the
  // start of the retry wait.
  QCoro::Task<void> running = attempt();
  engine::test::drainEvents();
  EXPECT_EQ(host.callsOf("httpRequest").size(), 1u);
  // At 749 ms the retry timer has not fired, so the call count stays at one and the task has not
  // finished.
  clock.advance(std::chrono::milliseconds(749));
  engine::test::drainEvents();
  EXPECT_EQ(host.callsOf("httpRequest").size(), 1u) << "nothing before 750 ms";
  EXPECT_FALSE(ended);
  // The last millisecond reaches 750 ms. The retry runs, fails the same way, and the task ends
  // with the network failure.
  clock.advance(std::chrono::milliseconds(1));
  engine::test::drainEvents();
  EXPECT_EQ(host.callsOf("httpRequest").size(), 2u) << "the retry at 750 ms";
  ASSERT_TRUE(ended);
  EXPECT_EQ(failure, u"network: PlatformException(quenvex_api_failed, HTTP request failed)");
  EXPECT_TRUE(logged(QStringLiteral(
      "[api] retrying after transport failure: path=/api/v1/user/dynamic-config cause=PlatformException(quenvex_api_failed, HTTP request failed)")));
  EXPECT_TRUE(logged(QStringLiteral(
      "[api] invoke platform error: method=httpRequest path=/api/v1/user/dynamic-config code=quenvex_api_failed msg=HTTP request failed elapsed=")));

  // A POST meeting the same failing answer throws at once: one more call is made and no timer is
  // left waiting.
  EXPECT_FALSE(failureOf([] { return HTTPClient::shared().post(QStringLiteral("/api/v1/auth/login")); }).isEmpty());
  EXPECT_EQ(host.callsOf("httpRequest").size(), 3u);
  EXPECT_EQ(clock.pendingTimers(), 0u) << "a POST fails at once";
}

// retryablePost targets /api/v1/vpn-auth/credential with no headers and, unlike post, retries. The
// first answer is a null result, which is logged and given as the retry cause, and the caller gets
// the 200 of the second attempt. advanceClockToEachTimer jumps the clock to each timer and records
// the step in clockSteps, which shows exactly one wait of kRetryDelay.
TEST_F(ApiClientTest, RetryablePostRetriesAndTheSecondOutcomeStands) {
  host.answerOnce(kVpn, "httpRequest", MethodSuccess{});  // null: no envelope
  host.answer(kVpn, "httpRequest", MethodSuccess{envelope(200, "{}")});
  advanceClockToEachTimer();
  const ApiResponse response = runTask(HTTPClient::shared().retryablePost("{}"));
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(clockSteps, std::vector{HTTPClient::kRetryDelay});
  EXPECT_EQ(HTTPClient::kRetryDelay, std::chrono::milliseconds(750));
  const auto calls = host.callsOf("httpRequest");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(member(calls[1].arguments, "path"), EncodableValue("/api/v1/vpn-auth/credential"));
  EXPECT_TRUE(member(calls[1].arguments, "headers").isNull());
  EXPECT_TRUE(logged(QStringLiteral("[api] invoke null result: method=httpRequest path=/api/v1/vpn-auth/credential elapsed=")));
  EXPECT_TRUE(logged(QStringLiteral("cause=native API returned null")));
}

// A host without the method raises MissingPluginException. It is neither turned into a network
// error nor retried.
TEST_F(ApiClientTest, AMissingMethodPassesThroughUnretried) {
  host.answer(kVpn, "httpRequest", MethodNotImplemented{});
  EXPECT_EQ(failureOf([] { return HTTPClient::shared().get(QStringLiteral("/p")); }), u"missing plugin");
  EXPECT_EQ(host.callsOf("httpRequest").size(), 1u);
}

// Three requests in flight under the current token all get a 401 invalid_auth. The session-end
// callback runs once, the token is cleared, and every caller still receives its own 401 response.
// The log names GET /a as the request that ended the session.
TEST_F(ApiClientTest, ConcurrentInvalidAuthAnswersEndTheSessionOnceAndEachCallerSeesIts401) {
  int callbacks = 0;
  SessionManager::instance().setOnSessionInvalidated([&]() -> QCoro::Task<void> {
    ++callbacks;
    co_return;
  });
  AppState::instance().authToken = QStringLiteral("expired-token");
  host.answer(kVpn, "httpRequest", MethodSuccess{envelope(401, R"({"error":"invalid_auth"})")});

  // All three tasks are created before any is awaited, so their answers are handled together
  // rather than one after another.
  const auto statuses = runTask([]() -> QCoro::Task<std::vector<int>> {
    const ApiHeaders bearer{{QStringLiteral("Authorization"), QStringLiteral("Bearer expired-token")}};
    auto a = HTTPClient::shared().get(QStringLiteral("/a"), bearer);
    auto b = HTTPClient::shared().post(QStringLiteral("/b"), bearer);
    auto c = HTTPClient::shared().request(QStringLiteral("PUT"), QStringLiteral("/c"), bearer);
    std::vector<int> out;
    out.push_back((co_await a).statusCode);
    out.push_back((co_await b).statusCode);
    out.push_back((co_await c).statusCode);
    co_return out;
  }());
  // Lets the session-end callback and other queued work finish before anything is counted.
  engine::test::drainEvents();
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401}));
  EXPECT_EQ(callbacks, 1);
  EXPECT_FALSE(AppState::instance().authToken);
  EXPECT_TRUE(logged(QStringLiteral("[api] invalid_auth on GET /a — invalidating session")));
}

// "invalid_auth" speaks of the token the request carried: a late answer to a
// request of an earlier session leaves the session begun since alone.
TEST_F(ApiClientTest, InvalidAuthEndsOnlyTheSessionWhoseTokenTheRequestCarried) {
  // Each case pairs a request with whether its 401 invalid_auth should end the session. For get,
  // post and request, the token comes from the Authorization bearer header. For retryablePost, it
  // comes from the "auth_token" field of the JSON body. A request without a token leaves the
  // session alone.
  struct Case {
    const char* name;
    std::function<QCoro::Task<ApiResponse>()> send;
    bool ends;
  };
  const auto bearer = [](const char* token) {
    return ApiHeaders{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + QString::fromLatin1(token)}};
  };
  const Case cases[] = {
      {"GET under the current token", [=] { return HTTPClient::shared().get(QStringLiteral("/g"), bearer("current")); },
       true},
      {"POST under an earlier token",
       [=] { return HTTPClient::shared().post(QStringLiteral("/p"), bearer("earlier")); }, false},
      {"PUT under an earlier token",
       [=] { return HTTPClient::shared().request(QStringLiteral("PUT"), QStringLiteral("/u"), bearer("earlier")); },
       false},
      {"credential under the current token",
       [] { return HTTPClient::shared().retryablePost(R"({"auth_token":"current","device_secret":"s"})"); }, true},
      {"credential under an earlier token",
       [] { return HTTPClient::shared().retryablePost(R"({"auth_token":"earlier","device_secret":"s"})"); }, false},
      {"no token at all", [] { return HTTPClient::shared().get(QStringLiteral("/open")); }, false},
  };
  host.answer(kVpn, "httpRequest", MethodSuccess{envelope(401, R"({"error":"invalid_auth"})")});
  int callbacks = 0;
  SessionManager::instance().setOnSessionInvalidated([&]() -> QCoro::Task<void> {
    ++callbacks;
    co_return;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    callbacks = 0;
    // Reset every round, since a case that ends the session clears the token.
    AppState::instance().authToken = QStringLiteral("current");
    // Whether or not the session ends, the caller gets the 401 response rather than an exception.
    EXPECT_EQ(runTask(c.send()).statusCode, 401) << "the caller sees the answer either way";
    engine::test::drainEvents();
    EXPECT_EQ(callbacks, c.ends ? 1 : 0);
    EXPECT_EQ(AppState::instance().authToken.has_value(), !c.ends);
  }
  // A mismatching token is logged with the method and path, and the session is kept.
  EXPECT_TRUE(logged(QStringLiteral("[api] invalid_auth on POST /p — not the current session's token, session kept")));
}

}  // namespace
}  // namespace quenvex::app::test
