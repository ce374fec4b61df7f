#include "testbed_test.h"

#include "services/app_settings.h"
#include "services/auth_service.h"
#include "services/device_secret_service.h"
#include "services/server_groups_service.h"
#include "services/user_dynamic_config_service.h"

namespace quenvex::app::test {
namespace {

const QString kDirectoryKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
// The test node's signing key (testbed/testnode).
const QString kNodeKey = QStringLiteral("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0");

QString serverGroupsForNode() {
  const QString address = textFromFile(fixtureFile(qEnvironmentVariable("QUENVEX_TEST_NODE_ADDR_FILE")));
  EXPECT_FALSE(address.isEmpty()) << "no test node address";
  return QStringLiteral(R"([{"servers":[{"type":"cdn","server_addr":"%1","decoy_sni":"node.test","signing_key_hex":"%2"}]}])")
      .arg(address, kNodeKey);
}

}  // namespace

void TestbedTest::SetUp() {
  ServicesTest::SetUp();
  Clock::install(nullptr);  // real sockets, real time
  HostChannels::install(&host_.messenger());
  ASSERT_TRUE(assets_.isValid());
  fake_.post(QStringLiteral("/reset"));
  fake_.post(QStringLiteral("/write-assets"), {{"dir", assets_.path()},
                                                {"key_hex", kDirectoryKey},
                                                {"version", 1},
                                                {"plaintext", serverGroupsForNode()}});
  const int nginx = numberFromFile(fixtureFile(qEnvironmentVariable("QUENVEX_NGINX_PORT_FILE")));
  AppSettings settings = AppSettings::fromEnvironment();
  settings.apiOrigin = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(nginx));
  settings.directoryKeyHex = kDirectoryKey;
  settings.assetsDir = assets_.path();
  AppSettings::set(settings);
  await(ServerGroupsService::instance().init());
  ASSERT_TRUE(ServerGroupsService::instance().serverGroupsJson().has_value());
  securestore::SecureStorage::setDefaultInstance(storage_);
  prefs::Preferences::setDefaultInstance(preferences_);
  UserDynamicConfigService::instance().reset();
}

void TestbedTest::TearDown() {
  UserDynamicConfigService::instance().reset();
  prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
  securestore::SecureStorage::setDefaultInstance(std::make_shared<securestore::InMemorySecureStorage>());
  ServicesTest::TearDown();
}

QString TestbedTest::verifiedDevice() {
  DeviceSecretService secrets(storage_);
  const QString secret = await(secrets.fetchAndSaveSecret());
  EXPECT_TRUE(secrets.verifySecret(secret));
  AppState::instance().deviceSecret = secret;
  return secret;
}

QString TestbedTest::signedIn(const QString& email, const QString& password) {
  AuthService auth;
  await(auth.registerAccount(email, password));
  const QString token = await(auth.verifyEmail(email, fake_.lastCode(email)));
  AppState::instance().authToken = token;
  return token;
}

QJsonArray TestbedTest::requestsTo(const QString& path) const {
  QJsonArray out;
  for (const QJsonValue& entry : fake_.requestLog()) {
    if (entry[u"path"].toString() == path) out.append(entry);
  }
  return out;
}

QByteArray TestbedTest::bodyOf(const QJsonValue& entry) {
  return QByteArray::fromBase64(entry[u"body_b64"].toString().toLatin1());
}

}  // namespace quenvex::app::test
