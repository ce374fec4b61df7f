// The keychain store against a real Secret Service (a throwaway gnome-keyring
// on a D-Bus session of the test's own, see in_keyring_session.sh), and
// without one.
#include <gtest/gtest.h>

#include <memory>

#include <qt6keychain/keychain.h>
#include <QCoroSignal>

#include "securestore/keychain_secure_storage.h"
#include "storage_test_support.h"

namespace quenvex::securestore {
namespace {

using test::failureOf;
using test::run;

// What qtkeychain itself finds under `service`: the item's text, or nullopt.
QCoro::Task<std::optional<QString>> readDirectly(QString service, QString key) {
  QKeychain::ReadPasswordJob job(service);
  job.setAutoDelete(false);
  job.setKey(key);
  auto finished = qCoro(&job, &QKeychain::Job::finished);
  job.start();
  co_await std::move(finished);
  if (job.error() != QKeychain::NoError) co_return std::nullopt;
  co_return job.textData();
}

class KeychainSecureStorageTest : public testing::Test {
 protected:
  void TearDown() override {
    for (const auto& key : {kToken, kSecret}) run(storage.remove(key));
  }

  const QString kToken = QStringLiteral("auth_token");
  const QString kSecret = QStringLiteral("device_secret_v2");
  KeychainSecureStorage storage;
};

TEST_F(KeychainSecureStorageTest, WritesReadsOverwritesAndRemovesAnItem) {
  EXPECT_EQ(run(storage.read(kToken)), std::nullopt);
  EXPECT_FALSE(run(storage.containsKey(kToken)));

  run(storage.write(kToken, QStringLiteral("header.payload.signature")));
  EXPECT_EQ(run(storage.read(kToken)), QStringLiteral("header.payload.signature"));
  EXPECT_TRUE(run(storage.containsKey(kToken)));

  run(storage.write(kToken, QStringLiteral("replaced")));
  EXPECT_EQ(run(storage.read(kToken)), QStringLiteral("replaced"));

  run(storage.remove(kToken));
  EXPECT_EQ(run(storage.read(kToken)), std::nullopt);
  EXPECT_FALSE(run(storage.containsKey(kToken)));
  run(storage.remove(kToken));
}

TEST_F(KeychainSecureStorageTest, KeepsItemsApartByKey) {
  run(storage.write(kToken, QStringLiteral("token")));
  run(storage.write(kSecret, QStringLiteral("secret")));
  run(storage.remove(kToken));
  EXPECT_EQ(run(storage.read(kSecret)), QStringLiteral("secret"));
  EXPECT_FALSE(run(storage.containsKey(QStringLiteral("device_secret"))));
}

TEST_F(KeychainSecureStorageTest, KeepsNonAsciiAndLongTextsExactly) {
  const QString texts[] = {QStringLiteral("Grüße, Привет, 你好, سلام — ✓ 🔑"),
                           QString(4096, QLatin1Char('x')) + QStringLiteral("é"),
                           QStringLiteral(" leading and trailing spaces\n ")};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(40).toStdString());
    run(storage.write(kSecret, text));
    EXPECT_EQ(run(storage.read(kSecret)), text);
  }
}

// Other programs of the session find the items under the application's
// service name, and only there.
TEST_F(KeychainSecureStorageTest, StoresUnderTheApplicationsServiceName) {
  run(storage.write(kToken, QStringLiteral("token")));
  EXPECT_EQ(engine::test::runTask(readDirectly(QStringLiteral("run.vobu.quenvex"), kToken)),
            QStringLiteral("token"));
  EXPECT_EQ(engine::test::runTask(readDirectly(QStringLiteral("run.vobu.other"), kToken)), std::nullopt);
}

// No Secret Service on the bus (or no bus): every operation fails with the
// backend's message, promptly.
TEST(KeychainWithoutSecretServiceTest, EveryOperationFailsReadably) {
  KeychainSecureStorage storage;
  const QString key = QStringLiteral("auth_token");
  const struct {
    const char* name;
    QString message;
  } cases[] = {{"read", failureOf(storage.read(key))},
               {"write", failureOf(storage.write(key, QStringLiteral("token")))},
               {"remove", failureOf(storage.remove(key))},
               {"contains", failureOf(storage.containsKey(key))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.message.trimmed().isEmpty());
  }
}

}  // namespace
}  // namespace quenvex::securestore
