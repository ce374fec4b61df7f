// main() of the UI kit's and the screens' tests: a QApplication offscreen
// with the application's look, in-memory platform stores and temporary XDG
// folders, as in the services' tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "prefs/preferences.h"
#include "qt_test_support.h"
#include "securestore/in_memory_secure_storage.h"
#include "ui/style.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  QApplication app(argc, argv);
  quenvex::ui::applyLook(app);
  quenvex::securestore::SecureStorage::setDefaultInstance(
      std::make_shared<quenvex::securestore::InMemorySecureStorage>());
  quenvex::prefs::Preferences::setDefaultInstance(std::make_shared<quenvex::prefs::InMemoryPreferences>());
  const int result = RUN_ALL_TESTS();
  quenvex::engine::test::settleBeforeExit();
  return result;
}
