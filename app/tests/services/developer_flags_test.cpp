// The developer carrier override and its legacy flag, the introduction once
// per version, and the reset to the first-run state over in-memory stores
// and a data folder of the test's own.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "device/device_info.h"
#include "prefs/preferences.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/intro_service.h"
#include "services/tweaks_service.h"
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

using prefs::PreferenceValue;
using securestore::InMemorySecureStorage;

// What the task threw, as text; "" when it ended normally.
QString failureOf(QCoro::Task<void> task) {
  // Unlike other helpers, this one catches only std::exception and returns what(), so tests here
  // check only that a failure happened.
  return runTask([](QCoro::Task<void> task) -> QCoro::Task<QString> {
    try {
      co_await task;
    } catch (const std::exception& e) {
      co_return QString::fromUtf8(e.what());
    }
    co_return QString();
  }(std::move(task)));
}

class DeveloperFlagsTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The services under test reach preferences through the default instance, so the in-memory
    // store takes its place.
    prefs::Preferences::setDefaultInstance(preferences);
  }
  void TearDown() override {
    // Cleared so no later test sees this fixture's store.
    prefs::Preferences::setDefaultInstance(nullptr);
    ServicesTest::TearDown();
  }

  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
};

TEST_F(DeveloperFlagsTest, LoadsTheCarrierOverrideOrElseTheLegacyFlag) {
  struct Case {
    const char* name;
    std::optional<PreferenceValue> stored;
    std::optional<PreferenceValue> legacy;
    VlessCarrierOverride loaded;
  };
  // The stored text is trimmed and case-insensitive, and unknown text falls back to followServer.
  // A value of the wrong type counts as absent, so in the "another type" case the legacy true
  // decides and gives forceQuic.
  const Case cases[] = {
      {"nothing stored", {}, {}, VlessCarrierOverride::followServer},
      {"force_quic", QStringLiteral("force_quic"), {}, VlessCarrierOverride::forceQuic},
      {"any case, padded", QStringLiteral(" Force_HTTP2 "), {}, VlessCarrierOverride::forceHttp2},
      {"an unknown text", QStringLiteral("force_carrier_pigeon"), {}, VlessCarrierOverride::followServer},
      {"legacy true", {}, true, VlessCarrierOverride::forceQuic},
      {"legacy false", {}, false, VlessCarrierOverride::followServer},
      {"the override wins over the legacy flag", QStringLiteral("follow_server"), true,
       VlessCarrierOverride::followServer},
      {"an override of another type is absent", true, true, VlessCarrierOverride::forceQuic},
      {"a legacy flag of another type is absent", {}, QStringLiteral("true"), VlessCarrierOverride::followServer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty store.
    preferences->clear();
    if (c.stored) preferences->set(QString::fromLatin1(TweaksService::kCarrierOverrideKey), *c.stored);
    if (c.legacy) preferences->set(QString::fromLatin1(TweaksService::kLegacyQuicKey), *c.legacy);
    // Preset so every case shows that loading overwrites the state, even when nothing is stored.
    AppState::instance().vlessCarrierOverride = VlessCarrierOverride::forceHttp2;
    runVoid(TweaksService::loadDevFlags());
    EXPECT_EQ(AppState::instance().vlessCarrierOverride, c.loaded);
  }
  // Logged by the cases whose stored values have the wrong type.
  EXPECT_TRUE(logged(QStringLiteral("TweaksService [tweaks] dev_vless_carrier_override is not a text; ignored")));
  EXPECT_TRUE(logged(QStringLiteral("TweaksService [tweaks] dev_quic_carrier is not a boolean; ignored")));
}

TEST_F(DeveloperFlagsTest, ASetOverrideSurvivesARestartAndRetiresTheLegacyFlag) {
  // Set first so the test can show that setting the override deletes the legacy flag.
  preferences->set(QString::fromLatin1(TweaksService::kLegacyQuicKey), true);
  TweaksService tweaks;
  runVoid(tweaks.setVlessCarrierOverride(VlessCarrierOverride::forceHttp2));
  EXPECT_EQ(AppState::instance().vlessCarrierOverride, VlessCarrierOverride::forceHttp2);
  // forceHttp2 goes on the wire as "http2".
  EXPECT_EQ(AppState::instance().effectiveVlessCarrierWireValue(), QStringLiteral("http2"));
  EXPECT_EQ(preferences->getString(QString::fromLatin1(TweaksService::kCarrierOverrideKey)),
            QStringLiteral("force_http2"));
  EXPECT_FALSE(preferences->get(QString::fromLatin1(TweaksService::kLegacyQuicKey)).has_value());

  AppState::instance().reset();  // a new process
  // Loading from preferences alone brings back the override saved above.
  runVoid(TweaksService::loadDevFlags());
  EXPECT_EQ(AppState::instance().vlessCarrierOverride, VlessCarrierOverride::forceHttp2);

  // A failing store fails the call before anything changes.
  preferences->failWrites();
  EXPECT_NE(failureOf(tweaks.setVlessCarrierOverride(VlessCarrierOverride::forceQuic)), "");
  // The in-memory state keeps its earlier value after the failed write.
  EXPECT_EQ(AppState::instance().vlessCarrierOverride, VlessCarrierOverride::forceHttp2);
}

TEST_F(DeveloperFlagsTest, ShowsTheIntroductionOncePerInstalledVersion) {
  const device::PackageInfo package = device::packageInfo();
  // The installed version joins the package version and build number with "+".
  EXPECT_EQ(IntroService::installedVersion(), package.version + QStringLiteral("+") + package.buildNumber);

  QString version = QStringLiteral("1.2.0+15");
  // The callback reads `version` by reference, so changing it later plays an app update.
  IntroService intro([&version] { return version; });
  EXPECT_TRUE(runTask(intro.shouldShowIntro()));
  runVoid(intro.markIntroSeen());
  EXPECT_EQ(preferences->getString(QString::fromLatin1(IntroService::kSeenVersionKey)), QStringLiteral("1.2.0+15"));
  EXPECT_FALSE(runTask(intro.shouldShowIntro()));

  version = QStringLiteral("1.2.0+16");  // an update
  EXPECT_TRUE(runTask(intro.shouldShowIntro()));
  runVoid(intro.markIntroSeen());
  EXPECT_FALSE(runTask(intro.shouldShowIntro()));

  runVoid(intro.resetIntro());
  EXPECT_TRUE(runTask(intro.shouldShowIntro()));

  // A stored value that is not text is ignored and logged, so the introduction shows again.
  preferences->set(QString::fromLatin1(IntroService::kSeenVersionKey), qint64{16});
  EXPECT_TRUE(runTask(intro.shouldShowIntro()));
  EXPECT_TRUE(logged(QStringLiteral("IntroService [intro] intro_seen_version is not a text; ignored")));
}

class FirstRunResetTest : public DeveloperFlagsTest {
 protected:
  void SetUp() override {
    DeveloperFlagsTest::SetUp();
    // Every file helper writes into this temporary folder, so a failure here would make the later
    // checks meaningless.
    ASSERT_TRUE(dataDir.isValid());
  }

  // A new service over the same secure storage and data folder on each call, with
  // resetUnlinkCounter empty.
  TweaksService tweaks() { return TweaksService({.storage = storage, .dataDir = dataDir.path(), .resetUnlinkCounter = {}}); }

  void writeFile(const QString& name) {
    QFile file(QDir(dataDir.path()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  bool exists(const QString& name) const { return QFile::exists(QDir(dataDir.path()).filePath(name)); }

  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  QTemporaryDir dataDir;
};

TEST_F(FirstRunResetTest, ForgetsTheSessionTheSecretsThePreferencesAndTheChats) {
  // The session token and both the current and legacy device secret keys.
  for (const char* item : {"auth_token", "device_secret_v2", "device_secret"}) {
    runVoid(storage->write(QString::fromLatin1(item), QStringLiteral("value")));
  }
  preferences->set(QStringLiteral("locale"), QStringLiteral("fa"));
  preferences->set(QString::fromLatin1(IntroService::kSeenVersionKey), QStringLiteral("1.2.0+15"));
  preferences->set(QString::fromLatin1(TweaksService::kCarrierOverrideKey), QStringLiteral("force_quic"));
  // The chat database together with its journal, write-ahead log and shared-memory files.
  const QStringList chatFiles{QStringLiteral("chat.db"), QStringLiteral("chat.db-journal"),
                              QStringLiteral("chat.db-wal"), QStringLiteral("chat.db-shm")};
  for (const QString& name : chatFiles) writeFile(name);
  // Not a chat file, so the reset is expected to keep it.
  writeFile(QStringLiteral("server_groups.enc"));
  AppState::instance().authToken = QStringLiteral("a.b.c");
  AppState::instance().deviceSecret = QStringLiteral("secret");

  ASSERT_EQ(failureOf(tweaks().resetFirstTimeUseState()), "");
  EXPECT_EQ(AppState::instance().authToken, std::nullopt);
  EXPECT_EQ(AppState::instance().deviceSecret, std::nullopt);
  EXPECT_TRUE(storage->items().empty());
  EXPECT_TRUE(preferences->keys().isEmpty());
  for (const QString& name : chatFiles) EXPECT_FALSE(exists(name)) << name.toStdString();
  EXPECT_TRUE(exists(QStringLiteral("server_groups.enc")));

  // Again, with nothing left to delete.
  EXPECT_EQ(failureOf(tweaks().resetFirstTimeUseState()), "");
}

TEST_F(FirstRunResetTest, AFailingStoreStopsTheResetWithTheEarlierStepsDone) {
  runVoid(storage->write(QStringLiteral("auth_token"), QStringLiteral("value")));
  preferences->set(QStringLiteral("locale"), QStringLiteral("fa"));
  writeFile(QStringLiteral("chat.db"));
  AppState::instance().authToken = QStringLiteral("a.b.c");
  // Any removal from secure storage now fails.
  storage->failOperation(InMemorySecureStorage::Operation::Remove);

  EXPECT_NE(failureOf(tweaks().resetFirstTimeUseState()), "");
  // The in-memory token is already gone while the preferences and chat.db are still there, so the
  // reset clears memory, then secure storage, and stops before the preferences and files.
  EXPECT_EQ(AppState::instance().authToken, std::nullopt);
  EXPECT_FALSE(preferences->keys().isEmpty());
  EXPECT_TRUE(exists(QStringLiteral("chat.db")));
}

}  // namespace
}  // namespace quenvex::app::test
