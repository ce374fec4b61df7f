// Sign-in and registration over a faked host: the exact request bodies, the
// error texts, the stored session token and what the log never shows.
#include <gtest/gtest.h>

#include <functional>

#include "prefs/preferences.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/auth_service.h"
#include "services/session_token.h"
#include "services_test_support.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::app::test {
namespace {

using engine::ByteList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodSuccess;
using securestore::InMemorySecureStorage;

// A std::string copy of the channel name, the form host.answer takes.
const std::string kVpn = kVpnChannel;
using Call = std::function<QCoro::Task<void>(AuthService*)>;

// The call's failure as text, empty when it succeeded.
QString failureOf(QCoro::Task<void> task) {
  // Each failure type becomes comparable text. An AuthException gives its own toString, a JSON
  // body error gets the prefix "json: " and a storage error gets "storage: ". Any other exception
  // leaves through runTask.
  return runTask([](QCoro::Task<void> call) -> QCoro::Task<QString> {
    try {
      co_await std::move(call);
    } catch (const AuthException& e) {
      co_return e.toString();
    } catch (const JsonBodyException& e) {
      co_return QStringLiteral("json: ") + QString::fromUtf8(e.what());
    } catch (const securestore::SecureStorageException& e) {
      co_return QStringLiteral("storage: ") + e.message();
    }
    co_return QString();
  }(std::move(task)));
}

// Builds a three-part dotted token whose middle part is the payload in unpadded base64url. The
// first and last parts are fixed text.
QString tokenWith(const QByteArray& payload) {
  return "h." +
         QString::fromLatin1(
             payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         ".sig";
}

// std::get throws std::bad_variant_access when the value is not a byte list, so a wrongly typed
// body fails the test loudly.
QByteArray bytesOf(const EncodableValue& value) {
  const auto& bytes = std::get<ByteList>(value);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

class AuthServiceTest : public ServicesTest {
 protected:
  // Every test starts with a device secret and a standing 200 answer carrying a token, so sign-in
  // calls succeed unless a test replaces that answer.
  void SetUp() override {
    ServicesTest::SetUp();
    AppState::instance().deviceSecret = QStringLiteral("device.secret");
    answer(200, R"({"token":"tok.en.value"})");
  }

  // Replaces the standing answer for every later httpRequest.
  void answer(int status, const std::string& body) {
    host.answer(kVpn, "httpRequest", MethodSuccess{envelope(status, body)});
  }
  QString run(const Call& call) { return failureOf(call(&service)); }
  QString stored() const {
    return storage->items().count("auth_token") ? storage->items().at("auth_token") : "<none>";
  }

  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  // The service uses the shared client, which reaches the fake host, together with this test's
  // storage.
  AuthService service{HTTPClient::shared(), storage};
};

// Each call posts exactly once, with only the X-Device-Auth header holding the device secret and a
// JSON body whose fields come in a fixed order. An empty referral or one-time code is left out as
// if absent. The registration purpose goes out as "verify". Calls that return a token log
// body_len, for example 24 for {"token":"tok.en.value"}.
TEST_F(AuthServiceTest, EachRequestPostsItsBodyInOrderWithTheDeviceSecretOnly) {
  struct Case {
    const char* name;
    Call call;
    const char* path;
    QByteArray body;
    QString start;
    QString response;
  };
  const Case cases[] = {
      {"register", [](AuthService* s) -> QCoro::Task<void> { co_await s->registerAccount("a@b.c", "pw-1"); },
       "/api/v1/auth/register", R"({"email":"a@b.c","password":"pw-1"})", "register start: email=a@b.c",
       "register response: status=200 body_len=24"},
      {"register, empty referral",
       [](AuthService* s) -> QCoro::Task<void> { co_await s->registerAccount("a@b.c", "pw-1", QString("")); },
       "/api/v1/auth/register", R"({"email":"a@b.c","password":"pw-1"})", "register start: email=a@b.c",
       "register response: status=200 body_len=24"},
      {"register, referral",
       [](AuthService* s) -> QCoro::Task<void> {
         co_await s->registerAccount("a@b.c", "pw-1", QString("R7"));
       },
       "/api/v1/auth/register", R"({"email":"a@b.c","password":"pw-1","referral_code":"R7"})",
       "register start: email=a@b.c", "register response: status=200 body_len=24"},
      {"login", [](AuthService* s) -> QCoro::Task<void> { co_await s->login("a@b.c", "pw-1"); },
       "/api/v1/auth/login", R"({"email":"a@b.c","password":"pw-1"})", "login start: email=a@b.c",
       "login response: status=200 body_len=24"},
      {"login, empty code",
       [](AuthService* s) -> QCoro::Task<void> { co_await s->login("a@b.c", "pw-1", QString("")); },
       "/api/v1/auth/login", R"({"email":"a@b.c","password":"pw-1"})", "login start: email=a@b.c",
       "login response: status=200 body_len=24"},
      {"login, six digits",
       [](AuthService* s) -> QCoro::Task<void> { co_await s->login("a@b.c", "pw-1", QString("123456")); },
       "/api/v1/auth/login", R"({"email":"a@b.c","password":"pw-1","totp_code":"123456"})",
       "login start: email=a@b.c", "login response: status=200 body_len=24"},
      {"verifyEmail", [](AuthService* s) -> QCoro::Task<void> { co_await s->verifyEmail("a@b.c", "654321"); },
       "/api/v1/auth/verify-email", R"({"email":"a@b.c","code":"654321"})", "verifyEmail start: email=a@b.c",
       "verifyEmail response: status=200"},
      {"resendCode, register",
       [](AuthService* s) -> QCoro::Task<void> {
         co_await s->resendCode("a@b.c", VerifyPurpose::registration);
       },
       "/api/v1/auth/resend-code", R"({"email":"a@b.c","purpose":"verify"})",
       "resendCode start: email=a@b.c purpose=verify", "resendCode response: status=200"},
      {"resendCode, reset",
       [](AuthService* s) -> QCoro::Task<void> { co_await s->resendCode("a@b.c", VerifyPurpose::reset); },
       "/api/v1/auth/resend-code", R"({"email":"a@b.c","purpose":"reset"})",
       "resendCode start: email=a@b.c purpose=reset", "resendCode response: status=200"},
      {"forgotPassword", [](AuthService* s) -> QCoro::Task<void> { co_await s->forgotPassword("a@b.c"); },
       "/api/v1/auth/forgot-password", R"({"email":"a@b.c"})", "forgotPassword start: email=a@b.c",
       "forgotPassword response: status=200"},
      {"verifyResetCode",
       [](AuthService* s) -> QCoro::Task<void> { co_await s->verifyResetCode("a@b.c", "111222"); },
       "/api/v1/auth/verify-reset-code", R"({"email":"a@b.c","code":"111222"})",
       "verifyResetCode start: email=a@b.c", "verifyResetCode response: status=200"},
      {"resetPassword",
       [](AuthService* s) -> QCoro::Task<void> { co_await s->resetPassword("a@b.c", "111222", "new-pw"); },
       "/api/v1/auth/reset-password", R"({"email":"a@b.c","code":"111222","new_password":"new-pw"})",
       "resetPassword start: email=a@b.c", "resetPassword response: status=200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so each case's log lines are matched only against its own.
    logs.clear();
    const auto before = host.callsOf("httpRequest").size();
    EXPECT_EQ(run(c.call), "");
    ASSERT_EQ(host.callsOf("httpRequest").size(), before + 1);
    const EncodableValue sent = host.callsOf("httpRequest").back().arguments;
    EXPECT_EQ(member(sent, "method"), EncodableValue("POST"));
    EXPECT_EQ(member(sent, "path"), EncodableValue(c.path));
    EXPECT_EQ(bytesOf(member(sent, "body")), c.body);
    EXPECT_EQ(member(sent, "headers"), EncodableValue(EncodableMap{{"X-Device-Auth", "device.secret"}}));
    EXPECT_TRUE(logs.contains("AuthService [auth] " + c.start)) << logs.join('\n').toStdString();
    EXPECT_TRUE(logs.contains("AuthService [auth] " + c.response)) << logs.join('\n').toStdString();
  }
  // The registration member's text name is "register", not its member name.
  EXPECT_EQ(toString(VerifyPurpose::registration), "VerifyPurpose.register");
  EXPECT_EQ(toString(VerifyPurpose::reset), "VerifyPurpose.reset");
}

// A missing or empty secret fails with device_not_initialized before anything is sent, so the host
// sees no call and nothing is stored.
TEST_F(AuthServiceTest, WithoutADeviceSecretNothingIsSent) {
  for (const std::optional<QString>& secret : {std::optional<QString>(), std::optional<QString>("")}) {
    AppState::instance().deviceSecret = secret;
    EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> { co_await s->login("a@b.c", "pw-1"); }),
              "AuthException: device_not_initialized");
    EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> { co_await s->forgotPassword("a@b.c"); }),
              "AuthException: device_not_initialized");
  }
  EXPECT_TRUE(host.callsOf("httpRequest").empty());
  EXPECT_EQ(stored(), "<none>");
}

// A failure carries the "error" string of a JSON object body. Without one, the fallback sentence
// is used: plain text, a message only, a non-string error, an array, invalid UTF-8 or an empty
// body. Only 200 to 299 is success: 199 and 300 fail with their error, and 299 stores its token.
TEST_F(AuthServiceTest, FailedAnswersCarryTheServiceErrorOrTheFallbackSentence) {
  struct Case {
    int status;
    std::string body;
    QString failure;
  };
  const QString fallback = "AuthException: Something went wrong. Please try again.";
  const Case cases[] = {
      {401, R"({"error":"totp_required"})", "AuthException: totp_required"},
      {403, R"({"error":"email_not_verified","message":"Verify first"})",
       "AuthException: email_not_verified"},
      {400, "Bad Request", fallback},
      {400, R"({"message":"Verify first"})", fallback},
      {400, R"({"error":7})", fallback},
      {400, R"(["totp_required"])", fallback},
      {400, "{\"error\":\"totp_required\xFF\"}", fallback},
      {500, "", fallback},
      {199, R"({"error":"early"})", "AuthException: early"},
      {300, R"({"error":"moved"})", "AuthException: moved"},
      {299, R"({"token":"edge.of.success"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    answer(c.status, c.body);
    EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> { co_await s->login("a@b.c", "pw-1"); }),
              c.failure);
  }
  EXPECT_EQ(stored(), "edge.of.success");
}

// login returns the token and writes it to storage, logging only its length, which is 12 for
// "tok.en.value". verifyEmail stores its token the same way.
TEST_F(AuthServiceTest, SignInStoresAndReturnsTheToken) {
  const auto token = runTask(service.login("a@b.c", "pw-1", QString("123456")));
  EXPECT_EQ(token, "tok.en.value");
  EXPECT_EQ(stored(), "tok.en.value");
  EXPECT_TRUE(logs.contains("AuthService [auth] login token stored (len=12)"));

  answer(200, R"({"token":"from.verify.mail"})");
  EXPECT_EQ(runTask(service.verifyEmail("a@b.c", "654321")), "from.verify.mail");
  EXPECT_EQ(stored(), "from.verify.mail");

  // A body that is not JSON throws a JSON error, and the stored token stays as it was.
  answer(200, "token=x");
  EXPECT_EQ(
      run([](AuthService* s) -> QCoro::Task<void> { co_await s->verifyEmail("a@b.c", "654321"); }).left(6),
      "json: ");
  EXPECT_EQ(stored(), "from.verify.mail");
}

// A success that names no session is a failure, not a session with an empty
// token: nothing is stored and the earlier token stays.
TEST_F(AuthServiceTest, ASuccessWithoutATokenIsAFailureAndStoresNothing) {
  // Seeds an earlier token so the test can show it survives each failed sign-in.
  ASSERT_EQ(failureOf(storage->write("auth_token", "earlier.token.value")), "");
  const QString fallback = "AuthException: Something went wrong. Please try again.";
  // A missing, empty or null token in a 200 answer gives the fallback failure for both login and
  // verifyEmail.
  for (const char* body : {R"({"user":"a@b.c"})", R"({"token":""})", R"({"token":null})"}) {
    SCOPED_TRACE(body);
    answer(200, body);
    EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> { co_await s->login("a@b.c", "pw-1"); }), fallback);
    EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> { co_await s->verifyEmail("a@b.c", "654321"); }),
              fallback);
    EXPECT_EQ(stored(), "earlier.token.value");
  }
  EXPECT_FALSE(logs.contains("AuthService [auth] login token stored (len=0)"));
}

TEST_F(AuthServiceTest, LoadTokenKeepsOnlyATokenExpiringAfterThisSecond) {
  // Now is 1800000000.700 s, so the current second is 1800000000. An exp of 1800000001 is later
  // and kept, while an exp of 1800000000 is not.
  clock.setNow(QDateTime::fromMSecsSinceEpoch(1'800'000'000'700, Qt::UTC));
  struct Case {
    const char* name;
    QString token;
    bool kept;
  };
  // Every other shape counts as expired, and the token is removed and the clearing logged. These
  // shapes are a fractional or text exp, no exp, only two parts, a payload with a non-base64url
  // character, a payload that is not JSON, and an empty token.
  const Case cases[] = {
      {"next second", tokenWith(R"({"exp":1800000001})"), true},
      {"this second", tokenWith(R"({"exp":1800000000})"), false},
      {"fractional exp", tokenWith(R"({"exp":1900000000.0})"), false},
      {"exp as text", tokenWith(R"({"exp":"1900000000"})"), false},
      {"no exp", tokenWith(R"({"sub":"a@b.c"})"), false},
      {"two parts", tokenWith(R"({"exp":1900000000})").section('.', 0, 1), false},
      {"payload not base64url", "h.eyJleHAiOjE5MDAwMDAwMDB9*.sig", false},
      {"payload not JSON", tokenWith("exp=1900000000"), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    ASSERT_EQ(failureOf(storage->write("auth_token", c.token)), "");
    EXPECT_EQ(runTask(service.loadToken()), c.kept ? std::optional<QString>(c.token) : std::nullopt);
    EXPECT_EQ(stored(), c.kept ? c.token : "<none>");
    EXPECT_EQ(logs.contains("AuthService [auth] stored token expired, cleared"), !c.kept);
  }
  // With nothing stored, loadToken answers nothing, logs nothing and leaves AppState without a
  // token.
  logs.clear();
  EXPECT_EQ(runTask(service.loadToken()), std::nullopt);
  EXPECT_TRUE(logs.isEmpty());
  EXPECT_FALSE(AppState::instance().authToken.has_value());
}

// clearToken empties the session token in AppState even when the keyring remove fails, and that
// failure reaches the caller as a storage error.
TEST_F(AuthServiceTest, ClearTokenEmptiesTheSessionEvenWhenDeletingFails) {
  ASSERT_EQ(failureOf(storage->write("auth_token", "a.b.c")), "");
  AppState::instance().authToken = "a.b.c";
  storage->failOperation(InMemorySecureStorage::Operation::Remove);
  EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> { co_await s->clearToken(); }).left(9), "storage: ");
  EXPECT_FALSE(AppState::instance().authToken.has_value());

  // Passing false as the second argument ends the simulated remove failure.
  storage->failOperation(InMemorySecureStorage::Operation::Remove, false);
  AppState::instance().authToken = "a.b.c";
  EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> { co_await s->clearToken(); }), "");
  EXPECT_FALSE(AppState::instance().authToken.has_value());
  EXPECT_EQ(stored(), "<none>");
}

// A keyring that refuses to delete the token of an ended session must not
// sign that session in again at the next start.
TEST_F(AuthServiceTest, ATokenTheKeyringWouldNotDeleteIsNotLoadedAtTheNextStart) {
  // The mark for a token that could not be deleted is kept in preferences. The test installs its
  // own store to read the mark, and puts a fresh store back at the end.
  auto preferences = std::make_shared<prefs::InMemoryPreferences>();
  prefs::Preferences::setDefaultInstance(preferences);
  const QString token = tokenWith(R"({"exp":1900000000})");
  ASSERT_EQ(failureOf(storage->write("auth_token", token)), "");
  storage->failOperation(InMemorySecureStorage::Operation::Remove);
  EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> { co_await s->clearToken(); }).left(9), "storage: ");
  EXPECT_EQ(stored(), token) << "the keyring kept it";
  EXPECT_TRUE(logged(QStringLiteral("AuthService [auth] stored token not deleted: ")));

  // The next start, the keyring still refusing: the token is not used.
  AuthService nextStart(HTTPClient::shared(), storage);
  // The mark makes loadToken refuse the token still held in the keyring.
  EXPECT_EQ(runTask(nextStart.loadToken()), std::nullopt);
  // Then deleting works again: it goes, and so does the mark.
  storage->failOperation(InMemorySecureStorage::Operation::Remove, false);
  // Once removal works, loading deletes the token and clears the mark.
  EXPECT_EQ(runTask(AuthService(HTTPClient::shared(), storage).loadToken()), std::nullopt);
  EXPECT_EQ(stored(), "<none>");
  EXPECT_FALSE(preferences->get(QString::fromLatin1(AuthService::kDiscardedTokenKey)));

  // A sign-in after such an end keeps its own token across a restart.
  storage->failOperation(InMemorySecureStorage::Operation::Remove);
  // A new session whose token text equals the one just marked.
  ASSERT_EQ(failureOf(storage->write("auth_token", token)), "");
  EXPECT_FALSE(run([](AuthService* s) -> QCoro::Task<void> { co_await s->clearToken(); }).isEmpty());
  storage->failOperation(InMemorySecureStorage::Operation::Remove, false);
  answer(200, QStringLiteral(R"({"token":"%1"})").arg(token).toStdString());
  // Signing in makes that token current again, so a later start loads it instead of treating it as
  // discarded.
  EXPECT_EQ(runTask(service.login("a@b.c", "pw-1")), token);
  EXPECT_EQ(runTask(AuthService(HTTPClient::shared(), storage).loadToken()), token);
  prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
}

// The email is the payload's "sub" when that is text. The display name is the part before '@', or
// the whole sub when there is no '@', with its first letter upper-cased: "anna.smith" gives
// "Anna.smith" and "élan" gives "Élan". An empty part gives no name, as does an unreadable, empty
// or absent token.
TEST_F(AuthServiceTest, EmailAndDisplayNameComeFromTheHeldToken) {
  struct Case {
    const char* name;
    std::optional<QString> token;
    std::optional<QString> email;
    std::optional<QString> displayName;
  };
  const Case cases[] = {
      {"dotted local part", tokenWith(R"({"sub":"anna.smith@example.com"})"), "anna.smith@example.com",
       "Anna.smith"},
      {"starts with the at sign", tokenWith(R"({"sub":"@example.com"})"), "@example.com", std::nullopt},
      {"no at sign", tokenWith(R"({"sub":"bob"})"), "bob", "Bob"},
      {"accented", tokenWith(R"({"sub":"élan@x.org"})"), "élan@x.org", "Élan"},
      {"empty sub", tokenWith(R"({"sub":""})"), "", std::nullopt},
      {"sub not text", tokenWith(R"({"sub":5})"), std::nullopt, std::nullopt},
      {"no sub", tokenWith(R"({"uuid":"u1"})"), std::nullopt, std::nullopt},
      {"unreadable token", "not-a-token", std::nullopt, std::nullopt},
      {"empty token", "", std::nullopt, std::nullopt},
      {"signed out", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState::instance().authToken = c.token;
    EXPECT_EQ(AuthService::currentUserEmail(), c.email);
    EXPECT_EQ(AuthService::currentUserDisplayName(), c.displayName);
  }
}

// None of the passwords, one-time codes, the token or the device secret may appear in any log
// line. The prefix "pw-" covers every password used here, including the one in the failed login.
TEST_F(AuthServiceTest, LogShowsNoPasswordCodeOrToken) {
  answer(200, R"({"token":"SECRET-TOKEN-TEXT"})");
  runTask(service.login("a@b.c", "pw-LOGIN-secret", QString("975310")));
  runTask(service.verifyEmail("a@b.c", "864200"));
  EXPECT_EQ(run([](AuthService* s) -> QCoro::Task<void> {
              co_await s->registerAccount("a@b.c", "pw-REGISTER-secret", QString("REF-CODE-9"));
              co_await s->verifyResetCode("a@b.c", "531642");
              co_await s->resetPassword("a@b.c", "531642", "pw-NEW-secret");
            }),
            "");
  answer(400, R"({"error":"bad"})");
  run([](AuthService* s) -> QCoro::Task<void> {
    co_await s->login("a@b.c", "pw-FAILED-secret", QString("111999"));
  });
  ASSERT_FALSE(logs.isEmpty());
  for (const char* secret :
       {"pw-", "975310", "864200", "531642", "111999", "SECRET-TOKEN", "device.secret"}) {
    SCOPED_TRACE(secret);
    EXPECT_FALSE(logged(QString::fromLatin1(secret))) << logs.join('\n').toStdString();
  }
  // 17 is the length of "SECRET-TOKEN-TEXT", the only trace of the token in the log.
  EXPECT_TRUE(logs.contains("AuthService [auth] login token stored (len=17)"));
}

}  // namespace
}  // namespace quenvex::app::test
