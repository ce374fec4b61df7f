// The AI server services against the testbed's fake API (its requests handed
// straight to it, as the host would send them) and the fake AI gateway on port
// 18800 of an address the fake drew for this run, with a certificate from the
// test AI CA.
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QUuid>

#include "ai_test_support.h"
#include "fake_api_control.h"
#include "prefs/preferences.h"
#include "services/ai/ai_model_service.h"
#include "services/ai/ai_service.h"
#include "services/ai/gateway_client.h"
#include "services/ai/irc_config_service.h"
#include "services/ai/skills_service.h"
#include "services/app_settings.h"
#include "services/json_reading.h"
#include "testing/build_path.h"

namespace quenvex::app::test {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;
using engine::MethodSuccess;

// Full path of a file in the test PKI directory, as resolved by build_path.
QString pki(const char* name) {
  return QString::fromStdString(quenvex_test::build_path(QUENVEX_TEST_PKI_DIR)) + u'/' + QString::fromLatin1(name);
}

// One blocking HTTP exchange with the fake API's own port.
std::pair<int, QByteArray> exchange(const QByteArray& method, const QString& pathAndQuery, const QList<std::pair<QByteArray, QByteArray>>& headers,
                                    const QByteArray& body) {
  // The port is read from the fake API's port file on every call, so it follows wherever the
  // fixture started the fake.
  const int port = numberFromFile(fixtureFile(qEnvironmentVariable("QUENVEX_FAKEAPI_DIR") + QStringLiteral("/fakeapi.port")));
  QNetworkAccessManager network;
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // A guard against a hang, not a measured time: the reply ends as aborted.
  request.setTransferTimeout(30000);
  // sendCustomRequest sends any verb, so GET, POST and DELETE all go through this one call.
  QNetworkReply* reply = network.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The loop blocks until the reply finishes or is aborted by the timeout. An aborted reply has no
  // status attribute, so the status then reads as 0.
  loop.exec();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray answer = reply->readAll();
  // The reply is freed here, before the manager that owns the network goes out of scope.
  delete reply;
  return {status, answer};
}

// The host's "httpRequest", answered by the fake API itself.
MethodResponse forwardToFakeApi(const EncodableValue& arguments) {
  // A missing method or path reads as empty, and headers and body are optional. The fake's status
  // and body come back wrapped in an envelope, just as the host would return them.
  const auto& map = std::get<EncodableMap>(arguments);
  auto text = [&](const char* key) {
    auto it = map.find(EncodableValue(key));
    return it == map.end() ? std::string() : std::get<std::string>(it->second);
  };
  QList<std::pair<QByteArray, QByteArray>> headers;
  if (auto it = map.find(EncodableValue("headers")); it != map.end()) {
    for (const auto& [name, value] : std::get<EncodableMap>(it->second)) {
      headers.append({QByteArray::fromStdString(std::get<std::string>(name)), QByteArray::fromStdString(std::get<std::string>(value))});
    }
  }
  QByteArray body;
  if (auto it = map.find(EncodableValue("body")); it != map.end()) {
    const auto& bytes = std::get<std::vector<std::uint8_t>>(it->second);
    body = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }
  const auto [status, answer] = exchange(QByteArray::fromStdString(text("method")), QString::fromStdString(text("path")), headers, body);
  return MethodSuccess{envelope(status, answer.toStdString())};
}

// Invalid JSON, or JSON that is not an object, yields an empty object.
QJsonObject jsonOf(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

class AiServicesTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // From here on, every httpRequest the services make on this channel is answered by the fake
    // API over real HTTP.
    host.answerWith("run.vobu.quenvex/vpn", "httpRequest", forwardToFakeApi);
    prefs::Preferences::setDefaultInstance(preferences);
    AppSettings settings = AppSettings::fromEnvironment();
    // The assets directory holds the AI CA that the gateway client reads.
    settings.assetsDir = pki("ai-assets");
    AppSettings::set(settings);
    // Drops any CA read by an earlier test, so this test's assets directory is the one read.
    forgetAiCaCert();
    // The reset comes first; the gateway address is set afterwards so the reset cannot wipe it.
    control.post(QStringLiteral("/reset"));
    gatewayAddress = startGateway("ai-gateway");
    control.post(QStringLiteral("/ai/settings"), {{"gateway_address", gatewayAddress}});
    // A random 12-character suffix makes the address unique, so repeated runs against one fake do
    // not collide on accounts already registered.
    email = QStringLiteral("ai-%1@quenvex.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    AppState::instance().authToken = signUp(email);
  }

  void TearDown() override {
    prefs::Preferences::setDefaultInstance(nullptr);
    ServicesTest::TearDown();
  }

  // Signs up directly against the fake: it gets a device secret, registers with it as
  // X-Device-Auth, then verifies with the code the control reads for the address. The token from
  // the verification is returned.
  QString signUp(const QString& address) {
    const QList<std::pair<QByteArray, QByteArray>> json = {{"Content-Type", "application/json"}};
    const QByteArray secret = jsonOf(exchange("POST", "/api/v1/device-secret", json, "{}").second).value("token").toString().toUtf8();
    const QList<std::pair<QByteArray, QByteArray>> device = {{"Content-Type", "application/json"}, {"X-Device-Auth", secret}};
    const QByteArray credentials = QJsonDocument(QJsonObject{{"email", address}, {"password", "long enough"}}).toJson();
    EXPECT_EQ(exchange("POST", "/api/v1/auth/register", device, credentials).first, 200);
    const QByteArray verify = QJsonDocument(QJsonObject{{"email", address}, {"code", control.lastCode(address)}}).toJson();
    const QString token = jsonOf(exchange("POST", "/api/v1/auth/verify-email", device, verify).second).value("token").toString();
    EXPECT_FALSE(token.isEmpty());
    return token;
  }

  // A gateway with the named certificate on a free address of its block
  // (the port is fixed, another test run may hold a gateway of its own).
  QString startGateway(const char* certificate) const {
    // With "auto", the fake picks a free address and reports it in its answer.
    const QString address = control
                                .post(QStringLiteral("/ai/gateway"), {{"address", "auto"},
                                                                      {"cert", pki(certificate) + QStringLiteral(".pem")},
                                                                      {"key", pki(certificate) + QStringLiteral(".key")}})
                                .value("address")
                                .toString();
    EXPECT_FALSE(address.isEmpty());
    return address;
  }
  // The model-level endpoint of a gateway on its fixed port 18800.
  QString gatewayUrl(const QString& address) const { return QStringLiteral("https://%1:18800/model-level").arg(address); }

  QJsonArray gatewayLog() { return control.get(QStringLiteral("/ai/gateway-log")).value("requests").toArray(); }

  FakeApiControl control;
  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
  QString email;
  QString gatewayAddress;
};

TEST_F(AiServicesTest, StatusLifecycleUsageAndChatSettings) {
  AiService ai;
  // A 600-second provisioning time keeps the new droplet in provisioning for the checks that
  // follow.
  control.post(QStringLiteral("/ai/settings"), {{"provision_s", 600}});
  EXPECT_EQ(runTask(ai.getStatus()).status, AiBackendStatus::missing);
  const AiStatus created = runTask(ai.createDroplet());
  EXPECT_EQ(created.status, AiBackendStatus::provisioning);
  ASSERT_TRUE(created.createdAt.has_value());
  // The creation time must lie within a minute of now.
  EXPECT_LE(std::abs(created.createdAt->secsTo(QDateTime::currentDateTimeUtc())), 60);
  // The chat reading refuses any status other than ready.
  EXPECT_THROW(IrcConfigService::parseStatusResponse(QByteArray(R"({"status":"provisioning"})"), {}), AiStatusException);
  // The chat's own reading truncates a fractional port; the status record refuses it.
  const QByteArray fractional(R"({"status":"ready","irc":{"port":6697.9}})");
  EXPECT_EQ(IrcConfigService::parseStatusResponse(fractional, {}).port, 6697);
  EXPECT_THROW(AiStatus::fromJson(fractional), std::exception);

  // A provisioning time of 0 makes the droplet ready at once, and the irc settings appear in the
  // status answer.
  control.post(QStringLiteral("/ai/settings"),
               {{"provision_s", 0}, {"irc", QJsonObject{{"host", "127.0.0.1"}, {"port", 6697}, {"channel", "#e2e9"}}}});
  const AiStatus ready = runTask(ai.getStatus());
  EXPECT_EQ(ready.status, AiBackendStatus::ready);
  EXPECT_EQ(ready.publicIpv4, gatewayAddress);
  EXPECT_TRUE(hasText(ready.gatewayAdminToken));
  const IrcConfig config = runTask(IrcConfigService().fetchConfig(*AppState::instance().authToken));
  EXPECT_EQ(config.host, u"127.0.0.1");
  EXPECT_EQ(config.port, 6697);
  EXPECT_EQ(config.channel, u"#e2e9");
  // Expected nickname: the local part "ai-" plus 12 hex characters, with '-' turned into '_'. At
  // 15 characters it is kept whole by the cut to 16.
  EXPECT_EQ(config.nickname, email.section(u'@', 0, 0).replace(u'-', u'_').left(16));

  runVoid(ai.restartDroplet());
  control.post(QStringLiteral("/ai/settings"),
               {{"weekly_limit", 10},
                {"buckets", QJsonArray{QJsonObject{{"cost", 1.5}, {"request_count", 3}, {"tokens_in", 100}},
                                       QJsonObject{{"cost", 2}, {"request_count", 4.9}}, QJsonObject{}}}});
  // Cost 1.5 + 2 = 3.5, requests 3 + 4 (4.9 truncated) = 7, the empty bucket adds nothing, and 3.5
  // / 10 = 0.35.
  const std::optional<AiWeeklyUsage> usage = runTask(ai.getWeeklyUsage());
  ASSERT_TRUE(usage.has_value());  // the fake refuses a range that is not Monday to Monday
  EXPECT_DOUBLE_EQ(usage->totalCost, 3.5);
  EXPECT_EQ(usage->requestCount, 7);
  EXPECT_DOUBLE_EQ(usage->usedFraction(), 0.35);

  runVoid(ai.deleteDroplet());
  EXPECT_EQ(runTask(ai.getStatus()).status, AiBackendStatus::missing);
  // A second delete fails, because the droplet is already gone.
  const std::exception_ptr again = failureOf(ai.deleteDroplet());
  EXPECT_EQ(failureText(again), "Exception: droplet_not_found");

  AppState::instance().authToken.reset();
  // Without a token, the status is error, restart fails as unauthorized and weekly usage is
  // absent.
  EXPECT_EQ(runTask(ai.getStatus()).status, AiBackendStatus::error);
  EXPECT_EQ(failureText(failureOf(ai.restartDroplet())), "Exception: unauthorized");
  EXPECT_FALSE(runTask(ai.getWeeklyUsage()).has_value());
}

TEST_F(AiServicesTest, ModelLevelIsSavedCachedAndPushedToTheGateway) {
  AiService ai;
  AiModelService models;
  runTask(ai.createDroplet());
  EXPECT_EQ(runTask(models.currentLevel()), AiModelLevel::lite);
  // The uuid comes from the signed-up token's claims and names the cache key.
  const QString uuid = *AiModelService::currentUuid();
  EXPECT_FALSE(preferences->getString("ai_model_level:" + uuid).has_value());  // nothing known, nothing cached

  // setLevel stores the level in the backend, caches it under the uuid and pushes it to the
  // gateway.
  runVoid(models.setLevel(AiModelLevel::advanced));
  EXPECT_EQ(preferences->getString("ai_model_level:" + uuid), u"advanced");
  const QJsonArray log = gatewayLog();
  ASSERT_EQ(log.size(), 1);
  const QJsonObject pushed = log[0].toObject();
  EXPECT_EQ(pushed.value("path").toString(), u"/model-level");
  EXPECT_EQ(jsonOf(pushed.value("body").toString().toUtf8()), (QJsonObject{{"level", "advanced"}}));
  // Each header in the gateway log is a [name, value] pair; they are joined as "name: value" for
  // comparison.
  QStringList headerLines;
  for (const QJsonValue& header : pushed.value("headers").toArray()) {
    headerLines.append(header.toArray()[0].toString() + QStringLiteral(": ") + header.toArray()[1].toString());
  }
  // The gateway call carries the admin token that the status answer reports.
  EXPECT_TRUE(headerLines.contains("authorization: Bearer " + *runTask(ai.getStatus()).gatewayAdminToken)) << headerLines.join('\n').toStdString();
  EXPECT_TRUE(headerLines.contains("Content-Type: application/json; charset=utf-8")) << headerLines.join('\n').toStdString();

  // The backend holds the level: without the cache it is read back and cached.
  runVoid(models.clearCachedLevel());
  EXPECT_FALSE(preferences->getString("ai_model_level:" + uuid).has_value());
  EXPECT_EQ(runTask(models.currentLevel()), AiModelLevel::advanced);
  EXPECT_EQ(preferences->getString("ai_model_level:" + uuid), u"advanced");

  // A failing live apply is only logged.
  control.post(QStringLiteral("/ai/gateway-script"), {{"status", 500}});
  runVoid(models.setLevel(AiModelLevel::standard));
  EXPECT_TRUE(logged("[ai-model] live apply non-2xx: 500"));
  // The apply line names the level, an arrow (U+2192) and the gateway URL.
  EXPECT_TRUE(logged(QStringLiteral("[ai-model] apply AiModelLevel.standard %1 %2").arg(QChar(0x2192), gatewayUrl(gatewayAddress))));
}

// The session's token on the wire is the signed-up one; the app holds `appToken`.
struct ForwardWithToken {
  // Put on every Authorization header that is sent on, whatever token the app holds.
  QString wireToken;
  // Counts GET requests for the model level, so a test can tell cached reads from backend reads.
  int levelReads = 0;

  MethodResponse operator()(const EncodableValue& arguments) {
    // The arguments are copied so their headers can be rewritten before forwarding.
    EncodableMap map = std::get<EncodableMap>(arguments);
    if (std::get<std::string>(map[EncodableValue("path")]) == "/api/v1/ai/model-level" &&
        std::get<std::string>(map[EncodableValue("method")]) == "GET") {
      ++levelReads;
    }
    auto headers = map.find(EncodableValue("headers"));
    if (headers != map.end()) {
      for (auto& [name, value] : std::get<EncodableMap>(headers->second)) {
        if (std::get<std::string>(name) == "Authorization") value = EncodableValue("Bearer " + wireToken.toStdString());
      }
    }
    return forwardToFakeApi(EncodableValue(map));
  }
};

TEST_F(AiServicesTest, ATokenWithoutAUuidClaimTurnsTheLevelCacheOff) {
  const QString signedUp = *AppState::instance().authToken;
  auto forward = std::make_shared<ForwardWithToken>(ForwardWithToken{signedUp});
  host.answerWith("run.vobu.quenvex/vpn", "httpRequest", [forward](const EncodableValue& arguments) { return (*forward)(arguments); });
  AiModelService models;
  runVoid(models.setLevel(AiModelLevel::advanced));  // the backend holds it; so does the signed-up user's cache
  const QStringList keysBefore = preferences->keys();
  // A token with only sub, a numeric uuid or a null uuid: none of them yields a uuid.
  const QString claims[] = {QStringLiteral(R"({"sub":"%1"})").arg(email), QStringLiteral(R"({"sub":"%1","uuid":7})").arg(email),
                            QStringLiteral(R"({"sub":"%1","uuid":null})").arg(email)};
  for (const QString& payload : claims) {
    SCOPED_TRACE(payload.toStdString());
    // A cached level under the e-mail would be read if "sub" stood in for the id.
    preferences->set("ai_model_level:" + email, QStringLiteral("standard"));
    // The token has a fixed first part and the payload as unpadded base64url; the wire token stays
    // the signed-up one.
    AppState::instance().authToken = QStringLiteral("e30.") +
                                     QString::fromLatin1(payload.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                                     QStringLiteral(".sig");
    EXPECT_FALSE(AiModelService::currentUuid().has_value());
    forward->levelReads = 0;
    EXPECT_EQ(runTask(models.currentLevel()), AiModelLevel::advanced);
    EXPECT_EQ(runTask(models.currentLevel()), AiModelLevel::advanced);
    // Both reads went to the backend, because there was no uuid to cache under.
    EXPECT_EQ(forward->levelReads, 2);  // asked every time: nothing was cached
    runVoid(models.setLevel(AiModelLevel::advanced));
    // Without a uuid, setting and clearing the level touch no cached key.
    runVoid(models.clearCachedLevel());
    EXPECT_EQ(preferences->getString("ai_model_level:" + email), u"standard");  // neither written nor removed
    preferences->remove("ai_model_level:" + email);
    // Once the planted key is removed, the keys are exactly those from before the loop.
    EXPECT_EQ(preferences->keys(), keysBefore);
  }
}

TEST_F(AiServicesTest, SkillsAreListedAndInstalledThroughTheGateway) {
  AiService ai;
  SkillsService skills;
  const SkillsCatalog catalog = runTask(skills.fetchCatalog());
  ASSERT_EQ(catalog.featured.size(), 1);
  ASSERT_EQ(catalog.all.size(), 2);  // the entry without an id is dropped
  EXPECT_EQ(catalog.all[0].installTarget, u"clawhub:web-research");
  EXPECT_EQ(catalog.all[1].installTarget, u"stock-watch");

  // Installing before a droplet exists is refused without any call to the gateway.
  EXPECT_EQ(failureText(failureOf(skills.installSkill("stock-watch", "stock-watch"))), "SkillsException: droplet_not_ready");
  EXPECT_TRUE(gatewayLog().isEmpty());

  runTask(ai.createDroplet());
  EXPECT_EQ(runTask(skills.aiBackendStatus()), AiBackendStatus::ready);
  // The delay holds both installs and the first read, even on a loaded machine.
  control.post(QStringLiteral("/ai/settings"), {{"failing_skills", QJsonArray{"web-research"}}, {"install_delay_ms", 1500}});
  runVoid(skills.installSkill("stock-watch", "stock-watch"));
  runVoid(skills.installSkill("web-research", "clawhub:web-research"));
  // This first read falls inside the install delay, while the first skill is still installing.
  QList<InstalledSkill> installed = runTask(skills.fetchInstalled());
  ASSERT_EQ(installed.size(), 2);
  EXPECT_EQ(installed[0].status, InstalledSkillStatus::installing);
  // Polls up to 100 times at 50 ms, at most about 5 seconds, until neither skill is installing.
  for (int i = 0; i < 100 && (installed[0].status == InstalledSkillStatus::installing || installed[1].status == InstalledSkillStatus::installing); ++i) {
    QThread::msleep(50);
    installed = runTask(skills.fetchInstalled());
  }
  EXPECT_EQ(installed[0].status, InstalledSkillStatus::installed);
  EXPECT_EQ(installed[1].status, InstalledSkillStatus::error);
  // web-research is listed as failing, so its install ends in error with the script's message.
  EXPECT_EQ(installed[1].lastError, u"install script failed");

  // A 503 from the gateway becomes install_failed_503.
  control.post(QStringLiteral("/ai/gateway-script"), {{"status", 503}});
  EXPECT_EQ(failureText(failureOf(skills.installSkill("stock-watch", "stock-watch"))), "SkillsException: install_failed_503");
}

TEST_F(AiServicesTest, TheGatewayClientTrustsOnlyTheAiCa) {
  const QString stranger = startGateway("ai-stranger");
  const QJsonObject body{{"level", "lite"}};
  // The stranger's certificate is not from the AI CA, so the request fails and the gateway logs
  // nothing.
  EXPECT_TRUE(failureOf(defaultDropletPost(gatewayUrl(stranger), "t", body)));
  EXPECT_TRUE(gatewayLog().isEmpty());

  // Any status is an answer; the asset is read once.
  EXPECT_EQ(runTask(defaultDropletPost(gatewayUrl(gatewayAddress), "wrong", body)), 401);
  AppSettings settings = AppSettings::current();
  settings.assetsDir = QStringLiteral("/nonexistent");
  AppSettings::set(settings);
  control.post(QStringLiteral("/ai/gateway-script"), {{"status", 500}});
  // The CA was already read, so the missing assets directory does not matter yet and the 500 comes
  // back as an answer.
  EXPECT_EQ(runTask(defaultDropletPost(gatewayUrl(gatewayAddress), "wrong", body)), 500);
  forgetAiCaCert();
  // After forgetting the CA, it is read again from the missing directory, and the request fails.
  EXPECT_TRUE(failureOf(defaultDropletPost(gatewayUrl(gatewayAddress), "wrong", body)));
}

}  // namespace
}  // namespace quenvex::app::test
