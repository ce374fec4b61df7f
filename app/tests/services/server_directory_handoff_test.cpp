// The server directory as the host receives it: the text the server-groups
// service decrypted from its file is what "toggle", "browserProxyStart" and
// "httpRequest" carry, byte for byte.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "crypto/crypto.h"
#include "services/browser_proxy_platform.h"
#include "services/http_client.h"
#include "services/server_groups_service.h"
#include "services/vpn_platform.h"
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using engine::EncodableValue;
using engine::MethodSuccess;

// The VPN channel name as a std::string, the form host.answer takes.
const std::string kVpn = kVpnChannel;
// The service decrypts with this key text, and sealedDirectory encrypts with it. Both sides must
// use the same text.
constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Non-ASCII text and escapes: any re-encoding on the way would show.
const QByteArray kDirectory =
    R"([{"name":"Zürich ⚡","servers":[{"host":"127.0.0.2","port":443,"note":"a\"b\\c"}]},{"name":"b","servers":[]}])";

// A "QVSG" file of `plaintext` under kKey.
QByteArray sealedDirectory(std::uint32_t version, const QByteArray& plaintext) {
  // Lays out the file as "QVSG", the version, the nonce, then the sealed output. The head is also
  // passed as additional authenticated data, so the version is covered by the tag.
  crypto::AesKey key{};
  const auto keyBytes = decode_hex(kKey);
  std::copy(keyBytes->begin(), keyBytes->end(), key.begin());
  crypto::GcmNonce nonce{};
  nonce.fill(0x2a);
  QByteArray head("QVSG");
  // Writes the version high byte first. For version 3, shifts 24, 16, 8 and 0 give 00 00 00 03.
  for (int shift = 24; shift >= 0; shift -= 8) head.append(char((version >> shift) & 0xff));
  const auto view = [](const QByteArray& bytes) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
  };
  const Bytes sealed = crypto::aes256gcm_seal(key, nonce, view(head), view(plaintext));
  return head + QByteArray(reinterpret_cast<const char*>(nonce.data()), qsizetype(nonce.size())) +
         QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size()));
}

// Reports support and accepts every proxy change without effect, so the proxy can start without a
// real web view.
class NoProxyWebView final : public WebViewProxyAdapter {
 public:
  QCoro::Task<bool> isSupported() override { co_return true; }
  QCoro::Task<void> setProxy(QString) override { co_return; }
  QCoro::Task<void> clearProxyOverride() override { co_return; }
};

class DirectoryHandoffTest : public ServicesTest {
 protected:
  // Seals a version-3 asset and loads it through init. It checks the decrypted text equals
  // kDirectory before installing the service for the platform code to read.
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    const QString asset = dir_.filePath(QStringLiteral("server_groups.enc"));
    QFile file(asset);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.write(sealedDirectory(3, kDirectory)) > 0);
    file.close();
    ServerGroupsService::Config config;
    config.keyHex = QString::fromLatin1(kKey);
    config.assetPath = asset;
    config.cachePath = dir_.filePath(QStringLiteral("cache/server_groups.enc"));
    config.clock = &clock;
    directory_ = std::make_unique<ServerGroupsService>(std::move(config));
    runVoid(directory_->init());
    ASSERT_EQ(directory_->serverGroupsJson(), QString::fromUtf8(kDirectory));
    ServerGroupsService::install(directory_.get());
  }
  void TearDown() override {
    // Uninstalls the service first, because directory_ is destroyed with the fixture and must not
    // stay installed.
    ServerGroupsService::install(nullptr);
    ServicesTest::TearDown();
  }

  QTemporaryDir dir_;
  std::unique_ptr<ServerGroupsService> directory_;
};

TEST_F(DirectoryHandoffTest, EveryHostCallCarriesTheLoadedDirectoryUnchanged) {
  AppState::instance().authToken = QStringLiteral("session-token");
  AppState::instance().deviceSecret = QStringLiteral("device-secret");
  // The answer's expires_at lies an hour past the manual clock's current time.
  host.answer(kVpn, "httpRequest",
              MethodSuccess{envelope(200, R"({"uuid_hex":"00112233445566778899aabbccddeeff","expires_at":)" +
                                              std::to_string(clock.now().toSecsSinceEpoch() + 3600) + "}")});
  host.answer(kVpn, "status", MethodSuccess{"disconnected"});
  host.answer(kVpn, "toggle", MethodSuccess{"connecting"});
  host.answer(kVpn, "browserProxyStart", MethodSuccess{8080});

  // toggle and start are what make the host calls checked below.
  VpnPlatform vpn;
  EXPECT_EQ(runTask(vpn.toggle()), VpnConnectionState::connecting);
  BrowserProxyPlatform proxy(BrowserProxyPlatform::ownCredentialSource(), std::make_shared<NoProxyWebView>());
  runVoid(proxy.start());
  ASSERT_TRUE(proxy.isRunning());

  const EncodableValue expected(kDirectory.toStdString());
  // Every recorded call of each of the three methods must carry serverGroups equal to the loaded
  // text as one string value, byte for byte.
  for (const char* method : {"toggle", "browserProxyStart", "httpRequest"}) {
    SCOPED_TRACE(method);
    const auto calls = host.callsOf(method);
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) EXPECT_EQ(member(call.arguments, "serverGroups"), expected);
  }
  // Reading the directory back through the VPN platform also returns it unchanged.
  EXPECT_EQ(runTask(vpn.serverGroupsJson()), QString::fromUtf8(kDirectory));
}

}  // namespace
}  // namespace quenvex::app::test
