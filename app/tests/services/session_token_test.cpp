// The shared reading of session tokens: strict base64url, strict UTF-8 JSON
// objects, claims of the right type only, expiry in whole seconds.
#include <gtest/gtest.h>

#include "securestore/in_memory_secure_storage.h"
#include "services/auth_service.h"
#include "services/session_token.h"
#include "services_test_support.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::app {
namespace {

QString part(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenWith(const QByteArray& payload) { return "h." + part(payload) + ".s"; }

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'900, Qt::UTC);

TEST(SessionTokenTest, PayloadIsReadOnlyFromThreeStrictParts) {
  struct Case {
    const char* name;
    QString token;
    bool readable;
  };
  const QByteArray object = R"({"sub":"a@b.c","n":1})";
  const Case cases[] = {
      {"three parts, unpadded", tokenWith(object), true},
      {"three parts, padded",
       "h." + QString::fromLatin1(object.toBase64(QByteArray::Base64UrlEncoding)) + ".s", true},
      {"empty header and signature", "." + part(object) + ".", true},
      {"two parts", "h." + part(object), false},
      {"four parts", tokenWith(object) + ".x", false},
      {"url alphabet", "h.eyJrIjoiPz8-In0.s", true},
      {"standard alphabet", "h.eyJrIjoiPz8+In0.s", false},  // {"k":"??>"}
      {"blank inside", "h." + part(object).insert(4, ' ') + ".s", false},
      {"length 1 mod 4", "h." + part(object) + "A.s", false},
      {"not JSON", tokenWith("sub=a"), false},
      {"JSON array", tokenWith("[1]"), false},
      {"JSON text", tokenWith(R"("x")"), false},
      {"bad UTF-8 in a string", tokenWith("{\"sub\":\"\xC3\x28\"}"), false},
      {"byte-order mark", tokenWith("\xEF\xBB\xBF" + object), false},
      {"empty", QString(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto payload = readTokenPayload(c.token);
    EXPECT_EQ(payload.has_value(), c.readable);
    if (payload && payload->contains("sub")) {
      EXPECT_EQ(payload->value("sub").toString(), "a@b.c");
    }
  }
}

TEST(SessionTokenTest, ClaimsOfTheWrongTypeAreMissing) {
  const QString token = tokenWith(
      R"({"sub":"a@b.c","uuid":7,"exp":1900000000,"f":1.0,"e":1e9,"s":"5","big":18446744073709551615})");
  EXPECT_EQ(tokenStringClaim(token, "sub"), "a@b.c");
  EXPECT_EQ(tokenStringClaim(token, "uuid"), std::nullopt);
  EXPECT_EQ(tokenStringClaim(token, "absent"), std::nullopt);
  EXPECT_EQ(tokenIntegerClaim(token, "exp"), 1900000000);
  for (const char* name : {"f", "e", "s", "big", "sub", "absent"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tokenIntegerClaim(token, name), std::nullopt);
  }
}

TEST(SessionTokenTest, ValidOnlyWhileExpiryIsAfterTheCurrentWholeSecond) {
  struct Case {
    QByteArray payload;
    bool valid;
  };
  const Case cases[] = {
      {R"({"exp":1800000001})", true},
      {R"({"exp":1800000000})", false},  // the current second, its fraction dropped
      {R"({"exp":1799999999})", false},
      {R"({"exp":1800000001.0})", false},
      {R"({"exp":"1800000001"})", false},
      {R"({"exp":-1})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.toStdString());
    EXPECT_EQ(isTokenUnexpired(tokenWith(c.payload), kNow), c.valid);
  }
}

// A sign-in answer that is no JSON, cut off inside its token, with a control
// character or a byte that is no UTF-8 after it: the failure, which screens
// log, names where the reading stopped and quotes nothing of the body.
class SessionTokenBodyTest : public test::ServicesTest {};

TEST_F(SessionTokenBodyTest, AMalformedSignInAnswerPutsNoTokenInTheLog) {
  AppState::instance().deviceSecret = QStringLiteral("device.secret");
  AuthService service(HTTPClient::shared(), std::make_shared<securestore::InMemorySecureStorage>());
  const std::string open = R"({"token":"sess-s3cr3t-41b7)";
  for (const std::string& body : {open, open + "\x01\"}", open + "\xff\"}"}) {
    SCOPED_TRACE(body);
    host.answer(kVpnChannel, "httpRequest", engine::MethodSuccess{test::envelope(200, body)});
    const QString failure = test::runTask([](AuthService& auth) -> QCoro::Task<QString> {
      try {
        co_await auth.login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
      } catch (const JsonBodyException& error) {
        co_return QString::fromUtf8(error.what());
      }
      co_return QString();
    }(service));
    EXPECT_TRUE(failure.startsWith(u"body is not JSON: JSON error 10")) << failure.toStdString();
    EXPECT_FALSE(failure.contains(u"s3cr3t")) << failure.toStdString();
  }
  for (const QString& line : logs) EXPECT_FALSE(line.contains(u"s3cr3t")) << line.toStdString();
}

}  // namespace
}  // namespace quenvex::app
