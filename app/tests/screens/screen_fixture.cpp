#include "screen_fixture.h"

#include <QCoreApplication>
#include <QEvent>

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
  // What the test left waiting (a held host call, a retry or a delay on the
  // manual clock) ends now and finds its screen gone, so no coroutine stays
  // suspended past the test, where the leak checker would report its frame.
  host.releaseAll();
  for (int round = 0; round < 24 && clock.pendingTimers() > 0; ++round) {
    clock.advance(std::chrono::hours(1));
    ScreenHarness::pump();
    host.releaseAll();
  }
  ScreenHarness::pump();
  // Closed overlays and their sheets go with deleteLater, which a bare pump
  // outside a running loop does not deliver.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ServicesTest::TearDown();
  app::DirectHttps::setDefaultInstance(nullptr);
}

void ScreenTest::setLanguage(const QString& language) {
  ASSERT_TRUE(harness->setLanguage(language)) << language.toStdString();
}

}  // namespace quenvex::screens::test
