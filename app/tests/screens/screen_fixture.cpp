#include "screen_fixture.h"

#include "offline_https.h"
#include "ui/style.h"

namespace quenvex::screens::test {

void ScreenTest::SetUp() {
  ServicesTest::SetUp();
  app::DirectHttps::setDefaultInstance(std::make_shared<OfflineHttps>());
  ui::Environment::instance().set(false, 1.0);
  harness = std::make_unique<ScreenHarness>(clock);
  window = harness->window();
  navigator = harness->navigator();
  snackBars = harness->snackBars();
}

void ScreenTest::TearDown() {
  window = nullptr;
  navigator = nullptr;
  snackBars = nullptr;
  harness.reset();
  ServicesTest::TearDown();
  app::DirectHttps::setDefaultInstance(nullptr);
}

void ScreenTest::setLanguage(const QString& language) {
  ASSERT_TRUE(harness->setLanguage(language)) << language.toStdString();
}

}  // namespace quenvex::screens::test
