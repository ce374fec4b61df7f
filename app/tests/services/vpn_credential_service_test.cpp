// The VPN credential over a faked host: the request, the reuse margin, the
// unlinked device, the answer's checks and the codes callers see.
#include "services/vpn_credential_service.h"

#include "services/http_client.h"
#include "services/json_reading.h"
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using engine::ByteList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;
using engine::MethodSuccess;

const std::string kVpn = kVpnChannel;
const std::string kUserId = "0123456789abcdef0123456789abcdef";

class VpnCredentialTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    AppState::instance().authToken = QStringLiteral("session-token");
    AppState::instance().deviceSecret = QStringLiteral("device-secret");
  }

  qint64 nowSeconds() const { return clock.now().toSecsSinceEpoch(); }

  void answerCredential(qint64 expiresAt, const std::string& uuid = kUserId, const std::string& speed = "1000") {
    answerBody(200, R"({"uuid_hex":")" + uuid + R"(","expires_at":)" + std::to_string(expiresAt) +
                        R"(,"speed_limit_kbps":)" + speed + "}");
  }
  void answerBody(int status, const std::string& body) {
    host.answer(kVpn, "httpRequest", MethodSuccess{envelope(status, body)});
  }
  std::size_t requests() const { return host.callsOf("httpRequest").size(); }

  // What `credential` threw: the code, "json: <what>" for a parse error, or
  // "" when it answered (then kept in `last`).
  QString failureOf(bool force = false) {
    return runTask([](VpnCredentialService* service, bool force,
                      std::optional<VpnCredential>* last) -> QCoro::Task<QString> {
      try {
        *last = co_await service->credential(force);
      } catch (const VpnCredentialException& e) {
        co_return e.code();
      } catch (const JsonTypeError& e) {
        co_return QStringLiteral("json: ") + QString::fromUtf8(e.what());
      }
      co_return QString();
    }(&service, force, &last));
  }

  VpnCredentialService service{HTTPClient::shared(),
                               []() -> QCoro::Task<QString> { co_return QStringLiteral("Quenvex/1.0 (test)"); }};
  std::optional<VpnCredential> last;
};

TEST_F(VpnCredentialTest, PostsTheSessionTheSecretAndTheUserAgentAndReturnsTheCheckedCredential) {
  answerCredential(nowSeconds() + 3600, kUserId, "2048");
  ASSERT_EQ(failureOf(), u"");
  EXPECT_EQ(last->uuidHex, QString::fromStdString(kUserId));
  EXPECT_EQ(last->expiresAt, QDateTime::fromSecsSinceEpoch(nowSeconds() + 3600, Qt::UTC));
  EXPECT_EQ(last->expiresAt.timeSpec(), Qt::UTC);
  EXPECT_EQ(last->speedLimitKbps, 2048);

  ASSERT_EQ(requests(), 1u);
  const auto sent = std::get<EncodableMap>(host.callsOf("httpRequest")[0].arguments);
  EXPECT_EQ(sent.at("method"), EncodableValue("POST"));
  EXPECT_EQ(sent.at("path"), EncodableValue("/api/v1/vpn-auth/credential"));
  EXPECT_FALSE(sent.contains("headers"));
  const std::string body =
      R"json({"auth_token":"session-token","device_secret":"device-secret","user_agent":"Quenvex/1.0 (test)"})json";
  EXPECT_EQ(sent.at("body"), EncodableValue(ByteList(body.begin(), body.end())));
}

TEST_F(VpnCredentialTest, ReusesTheCacheOnlyWhileItExpiresMoreThan120sAhead) {
  struct Case {
    int expiresIn;
    std::size_t requestsAfterSecondCall;
  };
  for (const Case& c : {Case{121, 1}, Case{120, 2}, Case{119, 2}}) {
    SCOPED_TRACE(c.expiresIn);
    VpnCredentialService fresh;
    answerCredential(nowSeconds() + c.expiresIn);
    const std::size_t before = requests();
    ASSERT_EQ(runTask(fresh.credential()).expiresAt.toSecsSinceEpoch(), nowSeconds() + c.expiresIn);
    runTask(fresh.credential());
    EXPECT_EQ(requests() - before, c.requestsAfterSecondCall);
    runTask(fresh.credential(/*forceRefresh=*/true));
    EXPECT_EQ(requests() - before, c.requestsAfterSecondCall + 1) << "a forced call always asks";
  }
}

TEST_F(VpnCredentialTest, AnUnlinkedDeviceAlwaysFetchesAndASuccessClearsTheMark) {
  answerCredential(nowSeconds() + 3600);
  runTask(service.credential());
  AppState::instance().setCurrentDeviceUnlinked(true);
  ASSERT_TRUE(AppState::instance().currentDeviceUnlinked());

  runTask(service.credential());
  EXPECT_EQ(requests(), 2u);
  EXPECT_FALSE(AppState::instance().currentDeviceUnlinked());
  runTask(service.credential());
  EXPECT_EQ(requests(), 2u) << "reused again once the mark is gone";
}

TEST_F(VpnCredentialTest, AFailedRequestLeavesTheCacheInPlace) {
  answerCredential(nowSeconds() + 3600);
  runTask(service.credential());
  answerBody(503, R"({"error":"maintenance"})");
  EXPECT_EQ(failureOf(/*force=*/true), u"maintenance");
  ASSERT_EQ(failureOf(), u"");
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(last->uuidHex, QString::fromStdString(kUserId));
}

TEST_F(VpnCredentialTest, AnswersTurnIntoTheCodesCallersSee) {
  const qint64 later = nowSeconds() + 3600;
  const std::string valid = R"(,"expires_at":)" + std::to_string(later) + "}";
  struct Case {
    int status;
    std::string body;
    const char16_t* code;
  };
  const std::vector<Case> cases = {
      {200, R"({"uuid_hex":")" + kUserId.substr(1) + '"' + valid, u"invalid_auth"},
      {200, R"({"uuid_hex":")" + kUserId + "0\"" + valid, u"invalid_auth"},
      {200, R"({"uuid_hex":")" + kUserId + R"(","expires_at":0})", u"invalid_auth"},
      {200, R"({"uuid_hex":")" + kUserId + R"(","expires_at":-5})", u"invalid_auth"},
      {200, R"({"uuid_hex":null)" + valid, u"invalid_auth"},
      {200, R"({"uuid_hex":")" + kUserId + R"(","expires_at":null})", u"invalid_auth"},
      {500, "Internal Server Error", u"retryable"},
      {500, "", u"retryable"},
      {502, R"(["error"])", u"retryable"},
      {429, R"({"error":null})", u"retryable"},
      {429, R"({"error":7})", u"retryable"},
      {403, R"({"error":"device_limit_exceeded"})", u"device_limit_exceeded"},
      {401, R"({"error":"invalid_auth"})", u"invalid_auth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    answerBody(c.status, c.body);
    EXPECT_EQ(failureOf(), c.code);
  }
  EXPECT_FALSE(service.cachedCredential());
}

TEST_F(VpnCredentialTest, TheSpeedLimitIsClampedToZeroThrough2To31) {
  struct Case {
    std::string speed;
    qint64 expected;
  };
  for (const Case& c : {Case{"-1", 0}, Case{"null", 0}, Case{"2147483648", 2147483648},
                        Case{"2147483649", 2147483648}, Case{"9223372036854775807", 2147483648},
                        Case{"-9223372036854775808", 0}, Case{"512", 512}}) {
    SCOPED_TRACE(c.speed);
    answerCredential(nowSeconds() + 3600, kUserId, c.speed);
    EXPECT_EQ(runTask(service.credential(true)).speedLimitKbps, c.expected);
  }
}

TEST_F(VpnCredentialTest, ASuccessAnswerOfTheWrongShapeFailsWithAParseErrorNamingTheMember) {
  const std::string uuid = R"("uuid_hex":")" + kUserId + "\"";
  struct Case {
    std::string body;
    const char* named;
  };
  for (const Case& c : {Case{"[1]", "not a JSON object"}, Case{"not json", "not a JSON object"},
                        Case{R"({"uuid_hex":5,"expires_at":1})", "\"uuid_hex\""},
                        Case{"{" + uuid + R"(,"expires_at":1.5})", "\"expires_at\""},
                        Case{"{" + uuid + R"(,"expires_at":"1900000000"})", "\"expires_at\""},
                        Case{"{" + uuid + R"(,"expires_at":9223372036854775807})", "\"expires_at\""},
                        Case{"{" + uuid + R"(,"expires_at":1900000000,"speed_limit_kbps":1e3})", "\"speed_limit_kbps\""},
                        Case{"{" + uuid + R"(,"expires_at":1900000000,"speed_limit_kbps":18446744073709551616})",
                             "\"speed_limit_kbps\""}}) {
    SCOPED_TRACE(c.body);
    answerBody(200, c.body);
    const QString failure = failureOf();
    EXPECT_TRUE(failure.startsWith(u"json: ")) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QString::fromLatin1(c.named))) << failure.toStdString();
  }
  EXPECT_FALSE(service.cachedCredential());
}

TEST_F(VpnCredentialTest, WithoutTokenOrSecretNothingIsSent) {
  struct Case {
    std::optional<QString> token;
    std::optional<QString> secret;
    const char* logged;
  };
  for (const Case& c : {Case{std::nullopt, QStringLiteral("s"), "authToken missing in AppState — state_not_initialized"},
                        Case{QString(), QStringLiteral("s"), "authToken missing in AppState — state_not_initialized"},
                        Case{QStringLiteral("t"), std::nullopt, "deviceSecret missing in AppState — state_not_initialized"},
                        Case{QStringLiteral("t"), QString(), "deviceSecret missing in AppState — state_not_initialized"}}) {
    SCOPED_TRACE(c.logged);
    AppState::instance().authToken = c.token;
    AppState::instance().deviceSecret = c.secret;
    EXPECT_EQ(failureOf(), u"state_not_initialized");
    EXPECT_TRUE(logged(QString::fromUtf8(c.logged)));
  }
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(logged(QStringLiteral("VpnCredentialService [credential] state check: authToken=NULL deviceSecret=set(len=1)")));
  EXPECT_TRUE(logged(QStringLiteral("[credential] state check: authToken=set(len=0) deviceSecret=set(len=1)")));
}

TEST_F(VpnCredentialTest, ATransportFailureIsRetriedOnceThenReportedAsANetworkIssue) {
  host.answer(kVpn, "httpRequest", MethodError{"quenvex_api_failed", "HTTP request failed", {}});
  advanceClockToEachTimer();
  EXPECT_EQ(failureOf(), u"network_connection_issue");
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(clockSteps, std::vector{std::chrono::milliseconds(750)}) << "one retry, 750 ms after the first failure";
}

TEST_F(VpnCredentialTest, TheLogCarriesLengthsButNeverTheUserIdOrTheSecrets) {
  answerCredential(nowSeconds() + 3600);
  runTask(service.credential());
  const std::string tooLong = kUserId + "ff";
  answerCredential(nowSeconds() + 3600, tooLong);
  EXPECT_EQ(failureOf(true), u"invalid_auth");

  const QString body = QStringLiteral(R"({"uuid_hex":"%1","expires_at":%2,"speed_limit_kbps":1000})")
                           .arg(QString::fromStdString(kUserId))
                           .arg(nowSeconds() + 3600);
  EXPECT_TRUE(logged(QStringLiteral("VpnCredentialService [credential] calling /api/v1/vpn-auth/credential")));
  EXPECT_TRUE(logged(QStringLiteral("[credential] response status=200 body_len=%1").arg(body.size())));
  EXPECT_TRUE(logged(QStringLiteral("[credential] success uuid_hex_len=32 expires_at=%1 speed_limit_kbps=1000")
                         .arg(nowSeconds() + 3600)));
  EXPECT_TRUE(logged(QStringLiteral("[credential] invalid response: uuid_hex_len=34 expires_at=%1").arg(nowSeconds() + 3600)));
  for (const char* secret : {"0123456789abcdef", "session-token", "device-secret"}) {
    EXPECT_FALSE(logged(QString::fromLatin1(secret))) << secret;
  }
}

TEST_F(VpnCredentialTest, TheUserAgentComesFromTheBuilder) {
  VpnCredentialService custom(HTTPClient::shared(), []() -> QCoro::Task<QString> {
    co_return QStringLiteral("Quenvex/1.0 (test)");
  });
  answerCredential(nowSeconds() + 3600);
  runTask(custom.credential());
  const auto sent = std::get<EncodableMap>(host.callsOf("httpRequest").at(0).arguments);
  const auto& body = std::get<ByteList>(sent.at("body"));
  EXPECT_TRUE(std::string(body.begin(), body.end()).ends_with(R"x("user_agent":"Quenvex/1.0 (test)"})x"));
}

TEST(VpnCredentialExceptionTest, ItsTextFormNamesTheCode) {
  EXPECT_EQ(VpnCredentialException(QStringLiteral("retryable")).toString(), u"VpnCredentialException: retryable");
  EXPECT_STREQ(VpnCredentialException(QStringLiteral("x")).what(), "VpnCredentialException: x");
}

}  // namespace
}  // namespace quenvex::app::test
