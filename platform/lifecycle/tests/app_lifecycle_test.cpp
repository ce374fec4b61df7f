// The desktop's background and foreground: a window minimised or hidden and
// back, the session locked and unlocked; a change of focus is neither.
#include "lifecycle/app_lifecycle.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace quenvex::platform {
namespace {

// Each test shows its own 200 by 100 window and counts the signals of the single shared
// AppLifecycle through the two spies.
class AppLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 100);
    window.show();
    settle();
  }
  // Three rounds let the zero-delay check scheduled by window events run, along with anything it
  // queues in turn.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // Formats the counts as backgrounded/resumed, for example "1/0" after one minimise and no
  // return.
  QString trips() const { return QString::number(away.count()) + u'/' + QString::number(back.count()); }

  QWindow window;
  AppLifecycle& lifecycle = AppLifecycle::instance();
  QSignalSpy away{&lifecycle, &AppLifecycle::backgrounded};
  QSignalSpy back{&lifecycle, &AppLifecycle::resumed};
};

// Activating another window of the same application leaves both windows on screen, so neither
// signal may fire.
TEST_F(AppLifecycleTest, FocusComingAndGoingIsNoTrip) {
  QWindow other;
  other.show();
  other.requestActivate();
  settle();
  window.requestActivate();
  settle();
  // Flushes pending window-system requests before the counts are compared.
  QGuiApplication::sync();
  EXPECT_EQ(trips(), QStringLiteral("0/0"));
  EXPECT_FALSE(lifecycle.isBackgrounded());
}

TEST_F(AppLifecycleTest, MinimisedOrHiddenIsAwayUntilItReturns) {
  window.showMinimized();
  settle();
  EXPECT_EQ(trips(), QStringLiteral("1/0"));
  EXPECT_TRUE(lifecycle.isBackgrounded());
  window.showNormal();
  settle();
  EXPECT_EQ(trips(), QStringLiteral("1/1"));
  window.hide();
  settle();
  EXPECT_EQ(trips(), QStringLiteral("2/1"));
  window.show();
  settle();
  EXPECT_EQ(trips(), QStringLiteral("2/2"));
  // Hidden and shown again within one turn: no trip.
  window.hide();
  window.show();
  settle();
  EXPECT_EQ(trips(), QStringLiteral("2/2"));
}

// setSessionLocked checks immediately, so the count changes without settle; while locked,
// minimising and restoring the window leave away true and emit nothing more.
TEST_F(AppLifecycleTest, ALockedSessionIsAwayWhateverTheWindows) {
  lifecycle.setSessionLocked(true);
  EXPECT_EQ(trips(), QStringLiteral("1/0"));
  window.showMinimized();
  settle();
  window.showNormal();
  settle();
  EXPECT_EQ(trips(), QStringLiteral("1/0"));
  // Unlocking with the window shown makes away false, so resumed fires at once.
  lifecycle.setSessionLocked(false);
  EXPECT_EQ(trips(), QStringLiteral("1/1"));
}

}  // namespace
}  // namespace quenvex::platform
