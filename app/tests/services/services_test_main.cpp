// main() of the services' tests: a QCoreApplication, no widgets, as the
// services themselves have none. The platform stores start in memory and the
// XDG folders point into a temporary one, so no test touches the user's
// keyring, preferences or cache by accident.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include "prefs/preferences.h"
#include "qt_test_support.h"
#include "securestore/in_memory_secure_storage.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  QCoreApplication application(argc, argv);
  quenvex::securestore::SecureStorage::setDefaultInstance(
      std::make_shared<quenvex::securestore::InMemorySecureStorage>());
  quenvex::prefs::Preferences::setDefaultInstance(std::make_shared<quenvex::prefs::InMemoryPreferences>());
  const int result = RUN_ALL_TESTS();
  quenvex::engine::test::settleBeforeExit();
  return result;
}
