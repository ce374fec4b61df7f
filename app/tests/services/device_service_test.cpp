// Linked devices: the three requests and their headers, the answers' defaults
// and error mapping, the unlink limit, and the labels read from user agents.
#include <gtest/gtest.h>

#include "account_services_test_support.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/device_service.h"

namespace quenvex::app::test {
namespace {

using securestore::InMemorySecureStorage;

// Stores a device secret under device_secret_v2 before each test, in the same storage that the
// service's secret service reads.
class DeviceServiceTest : public AccountServicesTest {
 protected:
  void SetUp() override {
    AccountServicesTest::SetUp();
    runVoid(storage->write(QStringLiteral("device_secret_v2"), QStringLiteral("stored.secret")));
  }

  // Answers the next request with status 200 and the given body, then returns the parsed list.
  DevicesInfo devices(const std::string& body) {
    answer(200, body);
    return runTask(service.fetchDevices());
  }

  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  // The DeviceSecretService shares the fixture's storage, so writes and removals in a test reach
  // the service.
  DeviceService service{HTTPClient::shared(), std::make_shared<DeviceSecretService>(storage)};
};

TEST_F(DeviceServiceTest, RequestsCarryTheTokenAndTheStoredSecret) {
  // This copy in the state differs from the stored secret, and the headers below show that the
  // stored one is sent.
  AppState::instance().deviceSecret = QStringLiteral("copy.in.state");
  answer(200, "{}");
  runTask(service.fetchDevices());
  SentRequest sent = lastRequest();
  EXPECT_EQ(sent.method, u"GET");
  EXPECT_EQ(sent.path, u"/api/v1/devices");
  // The list request carries only the bearer token and no device secret.
  EXPECT_EQ(sent.headers, (std::map<QString, QString>{{"Authorization", "Bearer tok.en.sig"}}));

  runTask(service.unlinkCurrentDevice());
  sent = lastRequest();
  EXPECT_EQ(sent.method, u"POST");
  EXPECT_EQ(sent.path, u"/api/v1/devices/unlink");
  EXPECT_TRUE(sent.body.isEmpty());
  // The unlink request posts an empty body and carries both the token and the stored secret.
  EXPECT_EQ(sent.headers, (std::map<QString, QString>{{"Authorization", "Bearer tok.en.sig"},
                                                      {"X-Device-Auth", "stored.secret"}}));

  runVoid(service.resetUnlinkCounter());
  sent = lastRequest();
  EXPECT_EQ(sent.path, u"/api/v1/devices/unlink-counter/reset");
  EXPECT_TRUE(sent.body.isEmpty());
  EXPECT_EQ(sent.headers.at("X-Device-Auth"), u"stored.secret");
}

TEST_F(DeviceServiceTest, PreconditionsSendNothing) {
  // With no token, both calls fail before any secret is read.
  AppState::instance().authToken = QString();
  EXPECT_EQ(failureOf(service.fetchDevices()), u"DeviceServiceException: Please sign in first.");
  EXPECT_EQ(failureOf(service.unlinkCurrentDevice()), u"DeviceServiceException: Please sign in first.");
  AppState::instance().authToken = QStringLiteral("tok.en.sig");
  // An empty stored secret counts as missing, just as a removed entry does below.
  runVoid(storage->write(QStringLiteral("device_secret_v2"), QString()));
  EXPECT_EQ(failureOf(service.unlinkCurrentDevice()), u"DeviceServiceException: device_not_initialized");
  runVoid(storage->remove(QStringLiteral("device_secret_v2")));
  EXPECT_EQ(failureOf(service.resetUnlinkCounter()), u"DeviceServiceException: device_not_initialized");
  // None of these precondition failures sends a request.
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(DeviceServiceTest, KeychainRefusalReachesTheCaller) {
  // A storage read failure reaches the caller as the storage's own exception rather than a
  // DeviceServiceException, and still before anything is sent.
  storage->failOperation(InMemorySecureStorage::Operation::Read);
  const QString failure = runTask([](DeviceService* s) -> QCoro::Task<QString> {
    try {
      co_await s->unlinkCurrentDevice();
    } catch (const securestore::SecureStorageException&) {
      co_return QStringLiteral("storage");
    }
    co_return QString();
  }(&service));
  EXPECT_EQ(failure, u"storage");
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(DeviceServiceTest, ListDefaultsAndClamping) {
  // An empty object gives these defaults: no devices, count 0, at most 2 devices, and 3 unlinks a
  // month with none used.
  const DevicesInfo empty = devices("{}");
  EXPECT_TRUE(empty.devices.empty());
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.maxDevices, 2);
  EXPECT_EQ(empty.unlinkLimit, 3);
  EXPECT_EQ(empty.unlinksUsedThisMonth, 0);
  EXPECT_EQ(empty.unlinksRemaining(), 3);

  struct Case {
    std::string body;
    qint64 limit, remaining;
  };
  // The remaining count is never negative and never above a positive limit: a limit of 3 with 5
  // used gives 0, with −4 used gives 3, and a limit of −2 gives 0 while the −2 itself is kept.
  // Fractions are cut off, so 2.9 and 0.5 give a limit of 2 with 2 left; a null limit falls back
  // to 3.
  for (const Case& c : {Case{R"({"unlink_limit":3,"unlinks_used_this_month":5})", 3, 0},
                        Case{R"({"unlink_limit":2.9,"unlinks_used_this_month":0.5})", 2, 2},
                        Case{R"({"unlink_limit":3,"unlinks_used_this_month":-4})", 3, 3},
                        Case{R"({"unlink_limit":-2,"unlinks_used_this_month":0})", -2, 0},
                        Case{R"({"unlink_limit":null})", 3, 3}}) {
    SCOPED_TRACE(c.body);
    const DevicesInfo info = devices(c.body);
    EXPECT_EQ(info.unlinkLimit, c.limit);
    EXPECT_EQ(info.unlinksRemaining(), c.remaining);
  }

  const DevicesInfo listed =
      devices(R"({"devices":[5,{"device_id":"d1","linked_at":1700000000.7,"user_agent":"ua"},null],"max_devices":4})");
  ASSERT_EQ(listed.devices.size(), 1u);
  EXPECT_EQ(listed.devices[0].deviceId, u"d1");
  EXPECT_EQ(listed.devices[0].linkedAt, 1700000000);
  EXPECT_EQ(listed.devices[0].userAgent, u"ua");
  EXPECT_EQ(listed.count, 1) << "the list's length when missing";
  EXPECT_EQ(listed.maxDevices, 4);
}

TEST_F(DeviceServiceTest, WrongTypesFailTheParse) {
  // Each body has a known field of the wrong type or beyond a 64-bit integer (1e30, 2^64), or is
  // not a JSON object at all. A fractional count (2.5) is refused even though a fractional
  // unlink_limit (2.9) was accepted above.
  for (const std::string body : {R"({"count":"2"})", R"({"count":2.5})", R"({"max_devices":true})",
                                 R"({"devices":{}})", R"({"unlink_limit":"3"})", R"({"unlink_limit":1e30})",
                                 R"({"count":18446744073709551616})", R"({"devices":[{"device_id":7}]})", "[]",
                                 "not json"}) {
    SCOPED_TRACE(body);
    answer(200, body);
    EXPECT_TRUE(failureOf(service.fetchDevices()).startsWith(u"json: "));
  }
  answer(200, R"({"count":"2"})");
  // The message names the field and the type it should have had.
  EXPECT_EQ(failureOf(service.fetchDevices()), u"json: \"count\" is not an integer");
}

TEST_F(DeviceServiceTest, UnlinkAnswers) {
  // A limit of 3.2 is cut to 3, and a null already_unlinked stays unset.
  answer(200, R"({"limit":3.2,"unlinked":true,"already_unlinked":null,"remaining":2})");
  const UnlinkResult result = runTask(service.unlinkCurrentDevice());
  EXPECT_TRUE(AppState::instance().currentDeviceUnlinked()) << "marked by the service, not left to its caller";
  EXPECT_EQ(result.limit, 3);
  EXPECT_EQ(result.unlinked, true);
  EXPECT_EQ(result.alreadyUnlinked, std::nullopt);
  EXPECT_EQ(result.remaining, 2);
  answer(200, R"({"unlinked":"yes"})");
  EXPECT_EQ(failureOf(service.unlinkCurrentDevice()), u"json: \"unlinked\" is not a boolean");

  struct Case {
    int status;
    std::string body;
    QString failure;
    qint64 limit;
  };
  // A 429 becomes UnlinkLimitException, carrying the body's limit or 3 when the limit or the whole
  // body is unusable. Other statuses become DeviceServiceException. The message is the body's
  // "error" string, or "Something went wrong." when that is absent, not a string, or the body is
  // not JSON.
  const Case cases[] = {
      {429, R"({"error":"unlink_limit_reached","limit":5})", "UnlinkLimitException: unlink_limit_reached", 5},
      {429, R"({"limit":"five"})", "UnlinkLimitException: Something went wrong.", 3},
      {429, "<html>", "UnlinkLimitException: Something went wrong.", 3},
      {403, R"({"error":"device_not_linked"})", "DeviceServiceException: device_not_linked", 0},
      {500, R"({"error":5})", "DeviceServiceException: Something went wrong.", 0},
      {502, "\xff\xfe", "DeviceServiceException: Something went wrong.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Cleared before each case so that the check at the end reflects only this case.
    AppState::instance().setCurrentDeviceUnlinked(false);
    answer(c.status, c.body);
    // The limit exception is caught first; 0 stands for a DeviceServiceException or for no
    // failure.
    const auto limit = runTask([](DeviceService* s) -> QCoro::Task<qint64> {
      try {
        co_await s->unlinkCurrentDevice();
      } catch (const UnlinkLimitException& e) {
        co_return e.limit();
      } catch (const DeviceServiceException&) {
      }
      co_return 0;
    }(&service));
    EXPECT_EQ(limit, c.limit);
    // Both calls meet the one answer set above for this case.
    EXPECT_EQ(failureOf(service.unlinkCurrentDevice()), c.failure);
    EXPECT_FALSE(AppState::instance().currentDeviceUnlinked()) << "a refused unlink leaves the link";
  }
  answer(429, R"({"error":"x"})");
  // A 429 from the counter reset is an ordinary DeviceServiceException with the body's error text.
  EXPECT_EQ(failureOf(service.resetUnlinkCounter()), u"DeviceServiceException: x") << "429 is special to unlink";
  answer(401, R"({"error":"invalid_auth"})");
  EXPECT_EQ(failureOf(service.fetchDevices()), u"DeviceServiceException: invalid_auth");
}

TEST(DeviceIdTest, IsTheLowerCaseHexSha256OfTheSecret) {
  const QString id = runTask(DeviceService::deviceIdForSecret(QStringLiteral("abc")));
  // The expected text is the well-known SHA-256 of "abc" in lower-case hex, and a second call must
  // give the same id.
  EXPECT_EQ(id, u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(runTask(DeviceService::deviceIdForSecret(QStringLiteral("abc"))), id);
}

TEST(ParsedDeviceTest, UserAgentForms) {
  struct Case {
    QString agent;
    ParsedDevice parsed;
    QString label, osLine;
    char32_t icon;
  };
  // The product token may appear anywhere, and spaces around '/' and ';' are trimmed. Known OS
  // names are normalised in case, brands are capitalised, and macOS and iOS imply Apple. The text
  // after "Version" gives the version for macOS but not for freebsd. An empty brand, or a
  // non-ASCII letter or digit in the token, empties the whole parse. The label shows brand and
  // model when a model is known, else the OS with its version, else "Unknown Device". The OS line
  // is filled only when the label shows hardware. Linux, freebsd and unknown agents share one icon
  // value.
  const Case cases[] = {
      {"Quenvex/1.4.2 (macos/14.5; apple/Mac15,3)", {"macOS", "14.5", "Apple", "Mac15,3"}, "Apple Mac15,3",
       "macOS 14.5", 0xE369},
      {"x Quenvex/2.0 ( android / 14 ; samsung / SM-S918B ) y", {"Android", "14", "Samsung", "SM-S918B"},
       "Samsung SM-S918B", "Android 14", 0xF0078},
      {"Quenvex/1.0 (linux/6.1; lenovo/ThinkPad X1)", {"Linux", "6.1", "Lenovo", "ThinkPad X1"}, "Lenovo ThinkPad X1",
       "Linux 6.1", 0xF6A8},
      {"Quenvex/1.0 (Linux/6.1; /box)", {}, "Unknown Device", "", 0xF6A8},
      {"Quenvex/1.0 (macos; Mac OS X Version 13.4.1 (Build 22F82))", {"macOS", "13.4.1", "Apple", ""},
       "macOS 13.4.1", "", 0xE369},
      {"Quenvex/1.0 (IOS; iPhone)", {"iOS", "", "Apple", ""}, "iOS", "", 0xE4AA},
      {"Quenvex/1.0 (freebsd; Version 1.2)", {"freebsd", "", "", ""}, "freebsd", "", 0xF6A8},
      {"Quenvex/3.1 windows", {"Windows", "", "", ""}, "Windows", "", 0xF69F},
      {"  Quenvex/3.1 macos  ", {"macOS", "", "Apple", ""}, "macOS", "", 0xE369},
      {"Quenvex/3.1 w\u00efndows", {}, "Unknown Device", "", 0xF6A8},
      {"Quenvex/\u0661 windows", {}, "Unknown Device", "", 0xF6A8},
      {"Mozilla/5.0 (X11; Linux x86_64)", {}, "Unknown Device", "", 0xF6A8},
      {"", {}, "Unknown Device", "", 0xF6A8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent.toStdString());
    const ParsedDevice parsed = ParsedDevice::parse(c.agent);
    EXPECT_EQ(parsed.os, c.parsed.os);
    EXPECT_EQ(parsed.osVersion, c.parsed.osVersion);
    EXPECT_EQ(parsed.brand, c.parsed.brand);
    EXPECT_EQ(parsed.model, c.parsed.model);
    EXPECT_EQ(parsed.displayLabel(), c.label);
    EXPECT_EQ(parsed.displayOsLine(), c.osLine);
    EXPECT_EQ(parsed.platformIcon(), c.icon);
  }
}

}  // namespace
}  // namespace quenvex::app::test
