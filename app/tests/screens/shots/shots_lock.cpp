// Device verification and the no-connection page in each of their states,
// brought about through the stores, the direct HTTPS client and the host.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "lock_test_support.h"
#include "prefs/preferences.h"
#include "screens/start/bad_connection_page.h"
#include "screens/start/lock_screen.h"
#include "services/app_settings.h"
#include "services/direct_https.h"
#include "shot.h"
#include "shot_helpers.h"

namespace quenvex::screens::shots {
namespace {

using namespace std::chrono_literals;
using test::SigningKey;
using test::TestHttps;
using test::TestStorage;

// Built once on first call and shared by every shot here, so the public key written into the
// assets and the secret issued in StartWorld come from the same key.
const SigningKey& signingKey() {
  static const SigningKey key;
  return key;
}

// Settings with the signing key among the assets; the stores and the direct
// client of the test support, installed for this shot.
struct StartWorld {
  std::shared_ptr<TestStorage> storage = std::make_shared<TestStorage>();
  std::shared_ptr<TestHttps> https = std::make_shared<TestHttps>();

  // The key file, the settings and both default stores are all in place before the shot's lambda
  // opens any screen, since each shot builds this world first.
  explicit StartWorld(ShotContext& context) {
    // Static, so the directory and the path kept in the settings outlive this StartWorld; each
    // shot rewrites the same key file in it.
    static QTemporaryDir assets;
    QFile key(QDir(assets.path()).filePath(QStringLiteral("device_public_key.hex")));
    // When the file cannot be opened nothing is written and no error is raised.
    if (key.open(QIODevice::WriteOnly)) key.write(signingKey().publicKeyHex());
    app::AppSettings settings = app::AppSettings::current();
    settings.apiOrigin = QUrl(QStringLiteral("https://api.quenvex.test"));
    settings.assetsDir = assets.path();
    settings.directProbeUrl = QUrl(QStringLiteral("https://probe.test/generate_204"));
    app::AppSettings::set(settings);
    securestore::SecureStorage::setDefaultInstance(storage);
    app::DirectHttps::setDefaultInstance(https);
    // Issued to expire 3600 seconds after the shot clock's present time.
    secret = signingKey().deviceSecret(context.clock.now().toSecsSinceEpoch() + 3600);
  }
  QString secret;
};

// Opens the screen, then advances the harness by 2000 ms so the screen's start-up steps have run
// before the shot.
void openLockScreen(ShotContext& context) {
  context.harness.open(new LockScreen);
  context.harness.advance(2000ms);
}

const Register kShots({
    {"lock_screen", "verifying",
     [](ShotContext& context) {
       // The store's one-hour read delay and no advance keep the screen before any answer.
       StartWorld world(context);
       world.storage->readDelay = std::chrono::hours(1);  // the keychain has not answered yet
       context.harness.open(new LockScreen);
     }},
    {"lock_screen", "unauthorized",
     [](ShotContext& context) {
       StartWorld world(context);
       // A stored secret that differs from the issued one only in its last four characters.
       world.storage->items["device_secret_v2"] = world.secret.chopped(4) + QStringLiteral("AAAA");
       openLockScreen(context);
     }},
    {"lock_screen", "biometric-retry",
     [](ShotContext& context) {
       StartWorld world(context);
       world.storage->items["device_secret_v2"] = world.secret;
       // The valid secret is stored, but the store is marked unreadable.
       world.storage->unreadable = true;
       openLockScreen(context);
     }},
    {"lock_screen", "unexpected-retry",
     [](ShotContext& context) {
       StartWorld world(context);
       world.https->secretAnswer = {0, {}};  // the device-secret request fails in transport
       openLockScreen(context);
     }},
    {"lock_screen", "no-connection",
     [](ShotContext& context) {
       StartWorld world(context);
       // A 503 status with an empty JSON object as the body.
       world.https->secretAnswer = {503, "{}"};
       openLockScreen(context);
     }},
    {"bad_connection_page", "idle",
     [](ShotContext& context) {
       // The retry action finishes at once, so nothing is in progress.
       context.harness.open(new BadConnectionPage([]() -> QCoro::Task<void> { co_return; }));
     }},
    {"bad_connection_page", "keyboard-retry",
     [](ShotContext& context) {
       context.harness.open(new BadConnectionPage([]() -> QCoro::Task<void> { co_return; }));
       // The shot is taken after one Tab press.
       pressTab(context, 1);
     }},
    {"bad_connection_page", "retrying",
     [](ShotContext& context) {
       // The retry action sleeps for an hour on the app clock, so after the click it is still
       // running when the shot is taken.
       context.harness.open(new BadConnectionPage(
           []() -> QCoro::Task<void> { co_await app::Clock::current().sleep(std::chrono::hours(1)); }));
       // Clicked only if the retry widget is found; the pump then processes the click's events.
       if (auto* retry = context.find<QWidget>(QStringLiteral("bad_connection_retry"))) test::click(retry);
       context.harness.pump();
     }},
});

}  // namespace
}  // namespace quenvex::screens::shots
