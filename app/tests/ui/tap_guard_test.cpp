/*
 * Tests that a callback wrapped by guarded() runs only while its widget sits on the navigator's
 * top route. A sheet that has begun closing still counts as top, a widget in no route counts as
 * top, and a deleted widget turns the tap into nothing. The fixture pushes a home route onto a
 * fresh root window and puts one button in it; tap() reports 0 or 1 runs.
 */
#include <gtest/gtest.h>

#include "ui/tap_guard.h"
#include "ui_test_support.h"

namespace quenvex::ui {
namespace {

using test::named;
using test::track;

class TapGuardTest : public ::testing::Test {
 protected:
  TapGuardTest() {
    // track keeps a shared record of the push's result, so the test can push without waiting on
    // the route.
    track(window.navigator->push(home));
    homeButton = new QWidget(home);
  }
  // How many times a guarded tap on `widget` ran its callback.
  int tap(QWidget* widget) {
    int runs = 0;
    // The wrapper is called once right away, so the count is 0 or 1.
    guarded(widget, [&runs] { ++runs; })();
    return runs;
  }
  test::RootWindow window;
  QWidget* home = named("home");
  QWidget* homeButton = nullptr;
};

TEST_F(TapGuardTest, TapActsOnlyOnTheTopRouteAndAClosingSheetStaysOnTop) {
  QWidget* sheet = named("sheet");
  auto* sheetButton = new QWidget(sheet);
  EXPECT_EQ(tap(homeButton), 1) << "home is on top";

  track(window.navigator->push(sheet, RouteKind::Sheet));
  EXPECT_EQ(tap(homeButton), 0) << "the sheet covers home";
  EXPECT_EQ(tap(sheetButton), 1);

  window.navigator->beginClosing();
  EXPECT_FALSE(isTopRoute(homeButton)) << "a closing sheet stays on top";
  EXPECT_EQ(tap(homeButton), 0);
  EXPECT_TRUE(isTopRoute(sheetButton));

  window.navigator->finishClosing(sheet);
  EXPECT_EQ(tap(homeButton), 1) << "home is on top once the sheet is removed";
}

TEST_F(TapGuardTest, WidgetInNoRouteCountsAsTop) {
  auto* overlay = new QWidget(window.root.get());
  // A parentless widget on the stack belongs to no route.
  QWidget standalone;
  track(window.navigator->push(named("dialog"), RouteKind::Dialog));
  EXPECT_EQ(tap(overlay), 1);
  EXPECT_EQ(tap(&standalone), 1);
}

TEST_F(TapGuardTest, TapOnADeletedWidgetDoesNothing) {
  int runs = 0;
  auto* doomed = new QWidget(home);
  // The wrapper is built while the widget lives; the widget is deleted before the call.
  auto tapDoomed = guarded(doomed, [&runs] { ++runs; });
  delete doomed;
  tapDoomed();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace quenvex::ui
