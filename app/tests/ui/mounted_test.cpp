/*
 * Checks Mounted, a flag that reads true while its widget is still in use. It turns false as soon
 * as the widget's route is popped, before the deferred deletion has run. It also turns false when
 * a widget with no route is deleted, and it stays true while the route is only covered.
 */
#include <gtest/gtest.h>

#include "ui/mounted.h"
#include "ui_test_support.h"

namespace quenvex::ui {
namespace {

using test::named;
using test::track;

TEST(MountedTest, FalseOnceTheRouteIsRemovedEvenBeforeTheWidgetIsDeleted) {
  test::RootWindow window;
  track(window.navigator->push(named("home")));
  QWidget* sheet = named("sheet");
  auto* field = new QWidget(sheet);
  track(window.navigator->push(sheet, RouteKind::Sheet));
  Mounted alive(field);
  ASSERT_TRUE(alive);

  window.navigator->pop();

  // The widget still exists here, because deletion waits for deleteDeferred, yet the flag is
  // already false.
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(alive);
  test::deleteDeferred();
  EXPECT_FALSE(alive);
}

TEST(MountedTest, FalseOnceAWidgetInNoRouteIsDeleted) {
  auto widget = std::make_unique<QWidget>();
  Mounted alive(widget.get());
  ASSERT_TRUE(alive);
  widget.reset();
  EXPECT_FALSE(alive);
}

TEST(MountedTest, StaysTrueWhileTheRouteIsOnlyCovered) {
  test::RootWindow window;
  QWidget* home = named("home");
  track(window.navigator->push(home));
  Mounted alive(home);
  track(window.navigator->push(named("other")));
  EXPECT_TRUE(alive);
}

}  // namespace
}  // namespace quenvex::ui
