// The account record, support requests and referrals: requests as sent,
// defaults and strict types of the answers, the error sentences, and the
// referral code kept per user.
#include <gtest/gtest.h>

#include "account_services_test_support.h"
#include "prefs/preferences.h"
#include "services/account_service.h"
#include "services/referral_service.h"
#include "services/support_service.h"

namespace quenvex::app::test {
namespace {

// Builds a three-part token with the claims JSON as unpadded base64url in the middle and fixed "h"
// and "sig" parts around it, so services that read claims see exactly these.
QString tokenWithClaims(const QByteArray& claims) {
  return "h." + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         ".sig";
}

// Each test gets its own in-memory Preferences as the default instance, so keys stored by one test
// never show up in another.
class AccountRecordsTest : public AccountServicesTest {
 protected:
  void SetUp() override {
    AccountServicesTest::SetUp();
    prefs::Preferences::setDefaultInstance(preferences);
  }
  void TearDown() override {
    // The default is removed before the base TearDown, in reverse order of SetUp.
    prefs::Preferences::setDefaultInstance(nullptr);
    AccountServicesTest::TearDown();
  }
  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
};

TEST_F(AccountRecordsTest, AccountRecord) {
  AccountService service;
  answer(200, R"({"email":"a@b.c","uuid":"u-1","is_test_user":true})");
  AccountInfo info = runTask(service.fetchMe());
  EXPECT_EQ(lastRequest().method, u"GET");
  EXPECT_EQ(lastRequest().path, u"/api/v1/auth/me");
  // A GET sends only the Authorization header, with no Content-Type.
  EXPECT_EQ(lastRequest().headers, (std::map<QString, QString>{{"Authorization", "Bearer tok.en.sig"}}));
  EXPECT_EQ(info.email, u"a@b.c");
  EXPECT_EQ(info.uuid, u"u-1");
  EXPECT_TRUE(info.isTestUser);

  // is_test_user is read leniently: a string "true" gives false rather than an error. A null email
  // and a missing uuid both come out as nullopt.
  answer(200, R"({"is_test_user":"true","email":null})");
  info = runTask(service.fetchMe());
  EXPECT_FALSE(info.isTestUser);
  EXPECT_EQ(info.email, std::nullopt);
  EXPECT_EQ(info.uuid, std::nullopt);

  struct Case {
    int status;
    std::string body;
    QString failure;
  };
  // A wrong type in email or uuid fails as a JSON type error naming the field, and a body that is
  // not an object fails as json. A non-2xx answer passes a string error through; when the body is
  // not JSON or its error is not a string, the answer falls back to account_fetch_failed.
  const Case cases[] = {
      {200, R"({"email":5})", "json: \"email\" is not a text"},
      {200, R"({"uuid":[]})", "json: \"uuid\" is not a text"},
      {200, "[1]", "json"},
      {404, R"({"error":"user_not_found"})", "AccountException: user_not_found"},
      {500, "Internal", "AccountException: account_fetch_failed"},
      {500, R"({"error":{}})", "AccountException: account_fetch_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    answer(c.status, c.body);
    // A prefix is enough, since a JSON error's text may go on past what is listed.
    EXPECT_TRUE(failureOf(service.fetchMe()).startsWith(c.failure)) << failureOf(service.fetchMe()).toStdString();
  }
  AppState::instance().authToken.reset();
  const auto before = requestCount();
  // Without a token, fetchMe fails with not_authenticated before anything is sent, as the
  // unchanged request count shows.
  EXPECT_EQ(failureOf(service.fetchMe()), u"AccountException: not_authenticated");
  EXPECT_EQ(requestCount(), before);
}

TEST_F(AccountRecordsTest, SupportRequest) {
  SupportService service;
  answer(201, "");
  // A 201 with an empty body is success, so failureOf gives an empty text. Description and email
  // are sent as given, with no trimming and no lowercasing.
  EXPECT_EQ(failureOf(service.submitRequest(QStringLiteral(" It \"drops\"\n"), QStringLiteral("Alt@Example.test"))), u"");
  const SentRequest sent = lastRequest();
  EXPECT_EQ(sent.method, u"POST");
  EXPECT_EQ(sent.path, u"/api/v1/support");
  EXPECT_EQ(sent.body, R"({"description":" It \"drops\"\n","alternative_email":"Alt@Example.test"})");
  // A POST adds Content-Type next to Authorization.
  EXPECT_EQ(sent.headers, (std::map<QString, QString>{{"Authorization", "Bearer tok.en.sig"},
                                                      {"Content-Type", "application/json"}}));

  struct Case {
    int status;
    std::string body;
    QString message;
  };
  // Known error codes become these sentences, and an unknown string such as rate_limited passes
  // through as it is. A body that is not JSON, or a null error, gives "Request failed (status)."
  const Case cases[] = {
      {400, R"({"error":"description_required"})", "Enter a description of the issue."},
      {400, R"({"error":"description_too_long"})", "Keep the description under 4,000 characters."},
      {400, R"({"error":"alternative_email_required"})", "Enter an alternative reply email address."},
      {400, R"({"error":"invalid_alternative_email"})", "Enter a valid alternative email address."},
      {400, R"({"error":"alternative_email_too_long"})", "The alternative email address is too long."},
      {401, R"({"error":"missing_auth"})", "Your session has expired. Please sign in again."},
      {401, R"({"error":"invalid_auth"})", "Your session has expired. Please sign in again."},
      {429, R"({"error":"rate_limited"})", "rate_limited"},
      {502, "<html>Bad gateway</html>", "Request failed (502)."},
      {400, R"({"error":null})", "Request failed (400)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Without this reset, every case after invalid_auth would stop at the sign-in check instead of
    // reaching the fake answer.
    AppState::instance().authToken = QStringLiteral("tok.en.sig");  // invalid_auth ends the session
    answer(c.status, c.body);
    EXPECT_EQ(failureOf(service.submitRequest(QStringLiteral("d"), QStringLiteral("e@x.y"))),
              QStringLiteral("SupportServiceException: ") + c.message);
  }
  // An empty token counts as signed out, just like a missing one.
  AppState::instance().authToken = QString();
  const auto before = requestCount();
  EXPECT_EQ(failureOf(service.submitRequest(QStringLiteral("d"), QStringLiteral("e@x.y"))),
            u"SupportServiceException: Please sign in first.");
  // The sign-in check fails before any request is made.
  EXPECT_EQ(requestCount(), before);
}

TEST_F(AccountRecordsTest, ReferralFetchKeepsTheCodeUnderTheTokensUuid) {
  ReferralService service;
  AppState::instance().authToken = tokenWithClaims(R"({"uuid":"u-7","sub":"s-9"})");
  // rewarded_count 1.9 is truncated to 1, and the body is 54 bytes long, as the log line records.
  answer(200, R"({"code":"R7X","referred_count":2,"rewarded_count":1.9})");
  const ReferralInfo info = runTask(service.fetch());
  EXPECT_EQ(lastRequest().path, u"/api/v1/referral/me");
  EXPECT_EQ(lastRequest().headers.at("Authorization"), QStringLiteral("Bearer ") + *AppState::instance().authToken);
  EXPECT_EQ(info.code, u"R7X");
  EXPECT_EQ(info.referredCount, 2);
  EXPECT_EQ(info.rewardedCount, 1);
  // Exactly one key is written, and it is named after the uuid claim, not after sub.
  EXPECT_EQ(preferences->keys(), QStringList{"referral_code:u-7"});
  EXPECT_EQ(preferences->getString("referral_code:u-7"), u"R7X");
  EXPECT_TRUE(logs.contains("ReferralService [referral] me response: status=200 body_len=54"));

  struct Case {
    const char* name;
    QString token;
    std::string body;
  };
  // Nothing is stored for an empty code, a token with only sub (sub does not stand in for uuid), a
  // uuid that is not a string, or a token that cannot be read.
  const Case nothingStored[] = {
      {"empty code", tokenWithClaims(R"({"uuid":"u-8"})"), R"({"code":"","referred_count":3.7})"},
      {"sub only", tokenWithClaims(R"({"sub":"s-9"})"), R"({"code":"C"})"},
      {"uuid not a text", tokenWithClaims(R"({"uuid":8})"), R"({"code":"C"})"},
      {"malformed token", "not-a-token", R"({"code":"C"})"},
  };
  for (const Case& c : nothingStored) {
    SCOPED_TRACE(c.name);
    AppState::instance().authToken = c.token;
    answer(200, c.body);
    runTask(service.fetch());
    EXPECT_EQ(preferences->keys(), QStringList{"referral_code:u-7"});
  }
  // The token left by the last case cannot be read, so this fetch stores nothing. Here
  // referred_count 3.7 becomes 3 and a missing rewarded_count becomes 0.
  answer(200, R"({"code":"","referred_count":3.7})");
  const ReferralInfo empty = runTask(service.fetch());
  EXPECT_EQ(empty.code, u"");
  EXPECT_EQ(empty.referredCount, 3);
  EXPECT_EQ(empty.rewardedCount, 0);
}

TEST_F(AccountRecordsTest, ReferralFetchFailures) {
  ReferralService service;
  struct Case {
    int status;
    std::string body;
    QString failure;
  };
  // A 401 gives the sign-in sentence, a 403 passes its error code through, and a 500 with an empty
  // body gives the generic sentence. A wrong type fails as a JSON type error naming the field, and
  // a null body fails as json.
  const Case cases[] = {
      {401, R"({"error":"invalid_auth"})", "ReferralException: Please sign in again."},
      {403, R"({"error":"missing_auth"})", "ReferralException: missing_auth"},
      {500, "", "ReferralException: Something went wrong."},
      {200, R"({"code":1})", "json: \"code\" is not a text"},
      {200, R"({"referred_count":"3"})", "json: \"referred_count\" is not an integer"},
      {200, "null", "json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    AppState::instance().authToken = QStringLiteral("tok.en.sig");  // invalid_auth ends the session
    answer(c.status, c.body);
    const QString failure = failureOf(service.fetch());
    EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
  }
  AppState::instance().authToken.reset();
  const auto before = requestCount();
  // With no token, fetch fails without sending a request.
  EXPECT_EQ(failureOf(service.fetch()), u"ReferralException: not_authenticated");
  EXPECT_EQ(requestCount(), before);
}

TEST_F(AccountRecordsTest, PendingCongratulations) {
  ReferralService service;
  struct Case {
    int status;
    std::string body;
    std::optional<ReferralRole> role;
    bool logsFailure;
  };
  // checkPendingCongrats never fails outward. A role spelled in another case, a role that is not a
  // string, a missing role and a non-200 status all give nullopt without a log line; only a body
  // that is not an object is logged as a failure.
  const Case cases[] = {
      {200, R"({"role":"referrer"})", ReferralRole::referrer, false},
      {200, R"({"role":"referee"})", ReferralRole::referee, false},
      {200, R"({"role":"Referrer"})", std::nullopt, false},
      {200, R"({"role":1})", std::nullopt, false},
      {200, "{}", std::nullopt, false},
      {404, R"({"role":"referrer"})", std::nullopt, false},
      {200, "[]", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    logs.clear();
    answer(c.status, c.body);
    EXPECT_EQ(runTask(service.checkPendingCongrats()), c.role);
    EXPECT_EQ(lastRequest().path, u"/api/v1/referral/congrats");
    EXPECT_EQ(logged("[referral] checkPendingCongrats failed: "), c.logsFailure);
  }
  logs.clear();
  // The host answers every httpRequest with an API failure, and advanceClockToEachTimer lets the
  // retry's delay pass without real waiting.
  host.answer(kVpnChannel, "httpRequest", engine::MethodError{"quenvex_api_failed", "down", {}});
  advanceClockToEachTimer();
  EXPECT_EQ(runTask(service.checkPendingCongrats()), std::nullopt);
  // One retry 750 ms after the first failure, then the network sentence is logged and nullopt
  // returned.
  EXPECT_EQ(clockSteps, std::vector{std::chrono::milliseconds(750)}) << "the GET's one retry";
  EXPECT_TRUE(logged("ReferralService [referral] checkPendingCongrats failed: Network connection issue."));

  AppState::instance().authToken.reset();
  const auto before = requestCount();
  // Without a token there is no request at all, and the answer is nullopt.
  EXPECT_EQ(runTask(service.checkPendingCongrats()), std::nullopt);
  EXPECT_EQ(requestCount(), before);
  // An enum's text has the form "Type.value".
  EXPECT_EQ(toString(ReferralRole::referee), u"ReferralRole.referee");
}

}  // namespace
}  // namespace quenvex::app::test
