// Reading the AI answers as the services do: the status record, the week's
// usage, the skills lists, the chat settings and the nickname from a token.
#include <limits>

#include "ai_test_support.h"
#include "services/ai/ai_model_service.h"
#include "services/ai/ai_service.h"
#include "services/ai/irc_config_service.h"
#include "services/ai/skills_service.h"
#include "services/json_reading.h"
#include "services/session_token.h"

namespace quenvex::app::test {
namespace {

// Same shape as a signed token: a fixed first part, the claims as unpadded base64url, and a fixed
// "sig" part.
QString tokenWithClaims(const QByteArray& claimsJson) {
  return QStringLiteral("e30.") + QString::fromLatin1(claimsJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".sig");
}

TEST(AiRecordsTest, StatusRecord) {
  struct Case {
    const char* json;
    AiBackendStatus status;
    std::optional<qint64> createdAtSecs;
  };
  // A port given as a string, or irc given as an array, turns the whole record into error.
  // created_at 0 means no time, fractional seconds are truncated, a string created_at is ignored,
  // and values beyond a QDateTime give no time. Status names must match in case, a wrong type for
  // public_ipv4 or status gives error, and a body that is not an object gives error.
  const Case cases[] = {
      {R"({"status":"ready","irc":{"host":"h","port":6697}})", AiBackendStatus::ready, std::nullopt},
      {R"({"status":"ready","irc":{"host":"h","port":"6697"}})", AiBackendStatus::error, std::nullopt},
      {R"({"status":"ready","irc":[]})", AiBackendStatus::error, std::nullopt},
      {R"({"status":"provisioning","created_at":0})", AiBackendStatus::provisioning, std::nullopt},
      {R"({"status":"provisioning","created_at":1700000000.9})", AiBackendStatus::provisioning, 1'700'000'000},
      {R"({"status":"provisioning","created_at":"1700000000"})", AiBackendStatus::provisioning, std::nullopt},
      // Beyond any date a QDateTime holds: no time rather than an invalid one.
      {R"({"status":"provisioning","created_at":18446744073709551615})", AiBackendStatus::provisioning, std::nullopt},
      {R"({"status":"provisioning","created_at":9223372036854775807})", AiBackendStatus::provisioning, std::nullopt},
      {R"({"status":"provisioning","created_at":1e300})", AiBackendStatus::provisioning, std::nullopt},
      {R"({"status":"missing"})", AiBackendStatus::missing, std::nullopt},
      {R"({"status":"Ready"})", AiBackendStatus::error, std::nullopt},
      {R"({"status":null})", AiBackendStatus::error, std::nullopt},
      {R"({"status":1})", AiBackendStatus::error, std::nullopt},
      {R"({"status":"ready","public_ipv4":7})", AiBackendStatus::error, std::nullopt},
      {R"([])", AiBackendStatus::error, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    AiStatus status;
    // Reading and failing are folded into one status, so each case compares a single value.
    try {
      status = AiStatus::fromJson(QByteArray(c.json));
    } catch (const std::exception&) {
      status = AiStatus::errorStatus();  // as getStatus answers a failed read
    }
    EXPECT_EQ(status.status, c.status);
    // createdAt is compared as seconds since the epoch, or as nullopt when it is absent.
    EXPECT_EQ(status.createdAt ? std::optional<qint64>(status.createdAt->toSecsSinceEpoch()) : std::nullopt, c.createdAtSecs);
  }
}

TEST(AiRecordsTest, WeeklyUsageAndTheUtcWeek) {
  // cost 1 is summed and request_count 2.9 is truncated to 2. Wrongly typed values and the empty
  // bucket add nothing, and the fraction 1 / 0.5 = 2 is capped at 1.0.
  const AiWeeklyUsage usage = AiWeeklyUsage::fromJson(
      R"({"buckets":[{"cost":1,"request_count":2.9},{"cost":"x","request_count":"y"},{}],"weekly_limit":0.5,"partial":true})");
  EXPECT_DOUBLE_EQ(usage.totalCost, 1.0);
  EXPECT_EQ(usage.requestCount, 2);
  EXPECT_DOUBLE_EQ(usage.usedFraction(), 1.0);
  // A limit that is zero, negative or missing gives a fraction of 0.
  EXPECT_DOUBLE_EQ(AiWeeklyUsage::fromJson(R"({"weekly_limit":0})").usedFraction(), 0.0);
  EXPECT_DOUBLE_EQ(AiWeeklyUsage::fromJson(R"({"buckets":[{"cost":5}],"weekly_limit":-1})").usedFraction(), 0.0);
  EXPECT_DOUBLE_EQ(AiWeeklyUsage::fromJson(R"({"buckets":[{"cost":5}]})").usedFraction(), 0.0);
  // partial must be a boolean, or reading fails.
  EXPECT_THROW(AiWeeklyUsage::fromJson(R"({"partial":"no"})"), std::exception);
  // Counts past the 64-bit range stop at its ends; costs that sum past the
  // largest number use the whole week.
  EXPECT_EQ(AiWeeklyUsage::fromJson(
                R"({"buckets":[{"request_count":9223372036854775807},{"request_count":18446744073709551615},{"request_count":5}]})")
                .requestCount,
            std::numeric_limits<qint64>::max());
  // Two counts of -9223372036854775807 would sum below the 64-bit minimum, so the total stops at
  // that minimum.
  EXPECT_EQ(AiWeeklyUsage::fromJson(
                R"({"buckets":[{"request_count":-9223372036854775807},{"request_count":-9223372036854775807}]})")
                .requestCount,
            std::numeric_limits<qint64>::min());
  // 1e308 + 1e308 overflows, so the fraction is capped at the whole week.
  EXPECT_DOUBLE_EQ(AiWeeklyUsage::fromJson(R"({"buckets":[{"cost":1e308},{"cost":1e308}],"weekly_limit":1e308})").usedFraction(), 1.0);
  // buckets must be an array.
  EXPECT_THROW(AiWeeklyUsage::fromJson(R"({"buckets":{}})"), std::exception);

  // A week runs from Monday 00:00 UTC to the next Monday. Wednesday 2025-03-05 falls in
  // 03-03..03-10, and Monday at midnight and Sunday at 23:59 both belong to that same week. 01:30
  // at +02:00 on 03-06 is 23:30 UTC on 03-05, which is still that week. Wednesday 2025-12-31 falls
  // in a week that crosses into the next year.
  const std::pair<QDateTime, const char*> weeks[] = {
      {QDateTime(QDate(2025, 3, 5), QTime(21, 30), Qt::UTC), "2025-03-03 2025-03-10"},
      {QDateTime(QDate(2025, 3, 3), QTime(0, 0), Qt::UTC), "2025-03-03 2025-03-10"},
      {QDateTime(QDate(2025, 3, 9), QTime(23, 59), Qt::UTC), "2025-03-03 2025-03-10"},
      {QDateTime(QDate(2025, 3, 6), QTime(1, 30), QTimeZone(2 * 3600)), "2025-03-03 2025-03-10"},
      {QDateTime(QDate(2025, 12, 31), QTime(12, 0), Qt::UTC), "2025-12-29 2026-01-05"},
  };
  for (const auto& [now, expected] : weeks) {
    const UtcWeek week = currentUtcWeek(now);
    EXPECT_EQ(isoDate(week.start) + u' ' + isoDate(week.end), QString::fromLatin1(expected)) << now.toString().toStdString();
  }
}

TEST(AiRecordsTest, SkillsLists) {
  const SkillsCatalog catalog = SkillsCatalog::fromJson(
      R"({"featured":null,"all":[{"skill_id":"a","featured":true,"category":null},{"skill_id":"","name":"x"},{"skill_id":"b","install_target":"t"}]})");
  EXPECT_TRUE(catalog.featured.isEmpty());
  ASSERT_EQ(catalog.all.size(), 2);
  EXPECT_EQ(catalog.all[0].installTarget, u"a");
  EXPECT_EQ(catalog.all[1].installTarget, u"t");
  // featured must be a boolean and every entry must be an object; otherwise reading fails.
  EXPECT_THROW(SkillsCatalog::fromJson(R"({"all":[{"skill_id":"a","featured":"true"}]})"), std::exception);
  EXPECT_THROW(SkillsCatalog::fromJson(R"({"all":["a"]})"), std::exception);

  const QList<InstalledSkill> installed = InstalledSkill::listFromJson(
      R"({"skills":[{"skill_id":"a","status":"pending"},{"skill_id":"b","status":"Installed"},{"skill_id":"c","status":"installed"},{"skill_id":"d","status":"error","last_error":"boom"},{"status":"installed"}]})");
  ASSERT_EQ(installed.size(), 4);
  EXPECT_EQ(installed[0].status, InstalledSkillStatus::installing);
  EXPECT_EQ(installed[1].status, InstalledSkillStatus::installing);
  EXPECT_EQ(installed[2].status, InstalledSkillStatus::installed);
  EXPECT_EQ(installed[3].lastError, u"boom");
  EXPECT_THROW(InstalledSkill::listFromJson(R"({"skills":[{"skill_id":1}]})"), std::exception);
}

TEST(AiRecordsTest, ChatSettingsAndNicknames) {
  const QString token = tokenWithClaims(R"({"email":"first.last+vpn@x.test","sub":"s@x"})");
  // The nickname comes from the e-mail's local part, with each character outside the allowed set
  // turned into an underscore: "first.last+vpn" becomes "first_last_vpn". Without irc, host is
  // empty and port and channel take their defaults.
  const IrcConfig defaults = IrcConfigService::parseStatusResponse(R"({"status":"ready"})", token);
  EXPECT_EQ(defaults.host, u"");
  EXPECT_EQ(defaults.port, 6697);
  EXPECT_EQ(defaults.channel, u"#openclaw");
  EXPECT_EQ(defaults.nickname, u"first_last_vpn");
  // A nickname the answer gives is used as it is, with no cutting and no replacing.
  EXPECT_EQ(IrcConfigService::parseStatusResponse(R"({"status":"ready","irc":{"nickname":"a-very-long-nickname!!"}})", token).nickname,
            u"a-very-long-nickname!!");
  // A port given as a string makes reading fail.
  EXPECT_THROW(IrcConfigService::parseStatusResponse(R"({"status":"ready","irc":{"port":"1"}})", token), std::exception);
  try {
    // A body without a status fails with an AiStatusException whose status is "error".
    IrcConfigService::parseStatusResponse(R"({"error":"boom"})", token);
    ADD_FAILURE();
  } catch (const AiStatusException& e) {
    EXPECT_EQ(e.status(), u"error");
    EXPECT_EQ(e.toString(), u"AiStatusException: error");
  }

  // The local part is cut to 16 characters, and sub is used when there is no email. Each UTF-16
  // unit outside the set becomes one underscore, so the emoji's surrogate pair gives two. Without
  // a usable claim, or for an empty or unreadable token, the fixed fallback name is used.
  const std::pair<QString, const char*> nicknames[] = {
      {tokenWithClaims(R"({"email":"abcdefghijklmnopqrst@x"})"), "abcdefghijklmnop"},
      {tokenWithClaims(R"({"sub":"someone@x"})"), "someone"},
      {tokenWithClaims(R"({"email":"\u00e9t\u00e9\ud83d\ude00@x"})"), "_t___"},
      {tokenWithClaims(R"({})"), "vobuuser"},
      {tokenWithClaims(R"({"email":5})"), "vobuuser"},
      {QStringLiteral(""), "vobuuser"},
      {QStringLiteral("a.!!!.c"), "vobuuser"},
  };
  for (const auto& [t, expected] : nicknames) EXPECT_EQ(IrcConfigService::nickFromToken(t), QString::fromUtf8(expected)) << t.toStdString();
}

TEST(AiRecordsTest, IrcPortsOutsideTheTcpRangeAreRefused) {
  // Fractional ports are truncated, and 1 to 65535 is accepted. Zero, negatives, values above
  // 65535 and values that a 32-bit cut would wrap into range are refused with a JSON type error.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"6697", 6697},
      {"6697.9", 6697},
      {"1", 1},
      {"65535", 65535},
      {"65535.5", 65535},
      {"0", std::nullopt},
      {"-6697", std::nullopt},
      {"65536", std::nullopt},
      {"70000", std::nullopt},
      {"4294973993", std::nullopt},  // 2^32 + 6697
      {"9223372036854775807", std::nullopt},
  };
  for (const auto& [port, expected] : cases) {
    SCOPED_TRACE(port);
    const QByteArray body = QByteArray(R"({"status":"ready","irc":{"port":)") + port + "}}";
    if (expected) {
      EXPECT_EQ(IrcConfigService::parseStatusResponse(body, QString()).port, *expected);
    } else {
      EXPECT_THROW(IrcConfigService::parseStatusResponse(body, QString()), JsonTypeError);
    }
  }
}

// Malformed answers that hold a secret where the JSON reader stops: cut off
// inside it, a control character after it, a byte that is no UTF-8.
const std::string kSecret = "gw-s3cr3t-7f3a9c";

std::vector<std::string> malformedBodiesHolding(const std::string& head) {
  const std::string open = head + kSecret;
  // The body is cut off right after the secret, followed by a control byte, or followed by a byte
  // that is not valid UTF-8.
  return {open, open + "\x01\"}", open + "\xff\"}"};
}

using AiAnswersInTheLogTest = ServicesTest;

TEST_F(AiAnswersInTheLogTest, AMalformedStatusPutsNoTextOfItsBodyInTheLog) {
  AppState::instance().authToken = QStringLiteral("h.e30.s");
  for (const std::string& body : malformedBodiesHolding(R"({"status":"ready","gateway_admin_token":")")) {
    SCOPED_TRACE(body);
    host.answer(kVpnChannel, "httpRequest", engine::MethodSuccess{envelope(200, body)});
    // getStatus answers a bad body with the error status rather than throwing.
    EXPECT_EQ(runTask(AiService().getStatus()).status, AiBackendStatus::error);
    // The chat page logs the failure of its settings as it is.
    const std::exception_ptr failure = failureOf(IrcConfigService().fetchConfig(QStringLiteral("h.e30.s")));
    EXPECT_TRUE(isFailure<JsonBodyException>(failure));
    // The failure's text holds no part of the secret, only the byte offset where reading stopped.
    EXPECT_EQ(failureText(failure).find("gw-s3"), std::string::npos) << failureText(failure);
    EXPECT_NE(failureText(failure).find(" at byte "), std::string::npos) << failureText(failure);
  }
  // The log names the JSON error code and the offset, never the body's text.
  EXPECT_TRUE(logged("[ai] getStatus error: body is not JSON: JSON error 101 at byte "));
  // Every log line is checked, not just the error line.
  for (const QString& line : logs) EXPECT_FALSE(line.contains(u"gw-s3")) << line.toStdString();
}

TEST(AiRecordsTest, ModelLevelTexts) {
  EXPECT_EQ(parseAiModelLevel(QStringLiteral("advanced")), AiModelLevel::advanced);
  // Level names must match in case, and no text gives no level.
  EXPECT_EQ(parseAiModelLevel(QStringLiteral("ADVANCED")), std::nullopt);
  EXPECT_EQ(parseAiModelLevel(std::nullopt), std::nullopt);
  EXPECT_EQ(toString(AiModelLevel::standard), u"AiModelLevel.standard");
  EXPECT_EQ(costMultiplier(AiModelLevel::standard), QString::fromUtf8("~10×"));
  EXPECT_EQ(description(AiModelLevel::standard), QString::fromUtf8("Balanced — great for most tasks"));
  EXPECT_EQ(toString(AiBackendStatus::provisioning), u"AiBackendStatus.provisioning");
  EXPECT_EQ(toString(InstalledSkillStatus::error), u"InstalledSkillStatus.error");
}

}  // namespace
}  // namespace quenvex::app::test
