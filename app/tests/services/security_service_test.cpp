// Password, account deletion and two-factor: the requests as sent, the
// headers each needs, and the server codes turned into sentences.
#include <gtest/gtest.h>

#include <functional>

#include "account_services_test_support.h"
#include "services/security_service.h"

namespace quenvex::app::test {
namespace {

using Call = std::function<QCoro::Task<void>(SecurityService*)>;

// Wraps a value-returning call as Task<void> so it fits Call. Only the request it sends and any
// failure matter here; the returned value is dropped.
QCoro::Task<void> statusOnly(SecurityService* s) { co_await s->twoFactorStatus(); }
QCoro::Task<void> enrollStartOnly(SecurityService* s) { co_await s->twoFactorEnrollStart(); }

class SecurityServiceTest : public AccountServicesTest {
 protected:
  // Returns the failure text from failureOf for the call on the shared service. The tests compare
  // it against an empty text to mean the call finished without throwing.
  QString run(const Call& call) { return failureOf(call(&service)); }
  // A single service serves every call in a test, so it sees whatever token and device secret
  // AppState holds at that moment.
  SecurityService service;
};

// Each case runs three times. With token and device secret set, the request must match the listed
// method, path, body and headers exactly. Then the device secret is cleared, and then the token is
// cleared as well. The last two passes show which missing values stop a request before it is sent.
TEST_F(SecurityServiceTest, EachOperationSendsItsRequest) {
  struct Case {
    const char* name;
    Call call;
    const char* method;
    const char* path;
    QByteArray body;
    // The flag means the request also carries X-Device-Auth. The same flag predicts that an empty
    // device secret fails the call locally.
    bool withDevice;
  };
  // The escaped quote in the old password and the é, which must arrive as its two UTF-8 bytes,
  // show that bodies are real JSON encodings of the arguments.
  const Case cases[] = {
      {"changePassword", [](SecurityService* s) { return s->changePassword("old \"pw\"", "new-pw"); }, "POST",
       "/api/v1/auth/change-password", R"({"old_password":"old \"pw\"","new_password":"new-pw"})", true},
      {"deleteAccount", [](SecurityService* s) { return s->deleteAccount("pw\u00e9"); }, "POST",
       "/api/v1/auth/delete-account", "{\"password\":\"pw\xc3\xa9\"}", true},
      {"twoFactorStatus", statusOnly, "GET", "/api/v1/auth/2fa/status", "", false},
      {"twoFactorEnrollStart", enrollStartOnly, "POST", "/api/v1/auth/2fa/enroll-start", "", false},
      {"twoFactorEnrollVerify", [](SecurityService* s) { return s->twoFactorEnrollVerify("123456"); }, "POST",
       "/api/v1/auth/2fa/enroll-verify", R"({"code":"123456"})", false},
      {"twoFactorDisable", [](SecurityService* s) { return s->twoFactorDisable("654321"); }, "POST",
       "/api/v1/auth/2fa/disable", R"({"code":"654321"})", false},
  };
  // A single 200 answer with an empty object is enough for every listed operation to succeed.
  answer(200, "{}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.call), u"");
    const SentRequest sent = lastRequest();
    EXPECT_EQ(sent.method, QString::fromLatin1(c.method));
    EXPECT_EQ(sent.path, QString::fromLatin1(c.path));
    EXPECT_EQ(sent.body, c.body);
    // The whole map is compared, so any extra header fails the case. The bearer token is always
    // present, and X-Device-Auth is present only for device-bound operations.
    std::map<QString, QString> headers{{"Authorization", "Bearer tok.en.sig"}};
    if (c.withDevice) headers["X-Device-Auth"] = "device.secret";
    EXPECT_EQ(sent.headers, headers);
    // A deletion the server made ends the session here, whoever waits for it.
    EXPECT_EQ(AppState::instance().authToken.has_value(), std::string_view(c.name) != "deleteAccount");
    // Restores the token that a successful deletion cleared, so each pass starts from the same
    // state.
    AppState::instance().authToken = QStringLiteral("tok.en.sig");

    // With no device secret, device-bound calls fail without a request, so the count stays at
    // before. Every other call still sends, which gives before + 1.
    AppState::instance().deviceSecret = QString();
    const auto before = requestCount();
    EXPECT_EQ(run(c.call), QString::fromLatin1(c.withDevice ? "SecurityServiceException: Device is not initialized." : ""));
    EXPECT_EQ(requestCount(), before + (c.withDevice ? 0 : 1));
    // With the token gone, every call reports the sign-in sentence and sends nothing more. This
    // includes the device-bound calls whose secret is still empty, so the token check is reported
    // ahead of the device check.
    AppState::instance().authToken.reset();
    EXPECT_EQ(run(c.call), u"SecurityServiceException: Please sign in first.");
    EXPECT_EQ(requestCount(), before + (c.withDevice ? 0 : 1));
    // The loop shares one AppState, so both values are put back for the next case.
    AppState::instance().authToken = QStringLiteral("tok.en.sig");
    AppState::instance().deviceSecret = QStringLiteral("device.secret");
  }
}

// Every answer goes through twoFactorEnrollVerify. Known codes become fixed sentences. An unknown
// string error is passed through unchanged; the double-space password text shows the match is
// exact. A non-string error, a non-object body, HTML or an empty body all become "Request failed
// (status)."
TEST_F(SecurityServiceTest, ServerCodesBecomeSentences) {
  struct Case {
    int status;
    std::string body;
    QString message;
  };
  const Case cases[] = {
      {400, R"({"error":"invalid_code"})", "That code is incorrect or expired. Try again."},
      {409, R"({"error":"already_enrolled"})", "Two-factor is already enabled."},
      {400, R"({"error":"no_pending_enrollment"})", "Start enrollment again \u2014 no pending setup found."},
      {400, R"({"error":"not_enrolled"})", "Two-factor is not enabled."},
      {401, R"({"error":"missing_auth"})", "Your session has expired. Please sign in again."},
      {401, R"({"error":"invalid_auth"})", "Your session has expired. Please sign in again."},
      {400, R"({"error":"old password is incorrect"})", "Old password is incorrect."},
      {400, R"({"error":"old  password is incorrect"})", "old  password is incorrect"},
      {401, R"({"error":"invalid_password"})", "Password is incorrect."},
      {418, R"({"error":"teapot_code"})", "teapot_code"},
      {500, "<html>oops</html>", "Request failed (500)."},
      {503, R"({"error":7})", "Request failed (503)."},
      {400, R"(["invalid_code"])", "Request failed (400)."},
      {302, "", "Request failed (302)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    AppState::instance().authToken = QStringLiteral("tok.en.sig");  // invalid_auth ends the session
    answer(c.status, c.body);
    EXPECT_EQ(run([](SecurityService* s) { return s->twoFactorEnrollVerify("1"); }),
              QStringLiteral("SecurityServiceException: ") + c.message);
  }
}

// Returns "message|code" from the thrown SecurityServiceException, or an empty text when nothing
// was thrown. Only deleteAccount keeps the raw server code. changePassword gets the same sentence
// with an empty code, and a 500 without a JSON error leaves the code empty even for deletion.
TEST_F(SecurityServiceTest, OnlyTheDeletionKeepsTheRawCode) {
  auto codeOf = [this](const Call& call) {
    return runTask([](QCoro::Task<void> task) -> QCoro::Task<QString> {
      try {
        co_await std::move(task);
      } catch (const SecurityServiceException& e) {
        co_return e.message() + u'|' + e.code();
      }
      co_return QString();
    }(call(&service)));
  };
  answer(401, R"({"error":"invalid_password"})");
  EXPECT_EQ(codeOf([](SecurityService* s) { return s->deleteAccount("pw"); }), u"Password is incorrect.|invalid_password");
  EXPECT_EQ(codeOf([](SecurityService* s) { return s->changePassword("a", "b"); }), u"Password is incorrect.|");
  answer(500, "down");
  EXPECT_EQ(codeOf([](SecurityService* s) { return s->deleteAccount("pw"); }), u"Request failed (500).|");
}

// A missing or null "enabled" reads as false, while the string "true" is rejected rather than
// coerced. A top-level array or an empty body fails with a message starting "json".
TEST_F(SecurityServiceTest, SuccessAnswersAreReadStrictly) {
  struct Case {
    std::string body;
    QString result;
  };
  for (const Case& c : {Case{"{}", "false"}, Case{R"({"enabled":true})", "true"}, Case{R"({"enabled":null})", "false"},
                        Case{R"({"enabled":"true"})", "json: \"enabled\" is not a boolean"},
                        Case{"[]", "json"}, Case{"", "json"}}) {
    SCOPED_TRACE(c.body);
    answer(200, c.body);
    const QString failure = failureOf(service.twoFactorStatus());
    // When the first call succeeded, a second call on the same answer yields the boolean to
    // compare. Failures are checked by prefix only.
    if (failure.isEmpty()) {
      EXPECT_EQ(QString::fromLatin1(runTask(service.twoFactorStatus()) ? "true" : "false"), c.result);
    } else {
      EXPECT_TRUE(failure.startsWith(c.result)) << failure.toStdString();
    }
  }
  // otpauth_uri is optional and comes back empty when absent. A secret that is not a string fails
  // the whole answer.
  answer(200, R"({"secret":"ABC"})");
  const TwoFactorEnrollment enrollment = runTask(service.twoFactorEnrollStart());
  EXPECT_EQ(enrollment.secret, u"ABC");
  EXPECT_EQ(enrollment.otpauthUri, u"");
  answer(200, R"({"secret":"ABC","otpauth_uri":"otpauth://totp/Q:a?secret=ABC"})");
  EXPECT_EQ(runTask(service.twoFactorEnrollStart()).otpauthUri, u"otpauth://totp/Q:a?secret=ABC");
  answer(200, R"({"secret":5})");
  EXPECT_EQ(failureOf(service.twoFactorEnrollStart()), u"json: \"secret\" is not a text");
}

}  // namespace
}  // namespace quenvex::app::test
