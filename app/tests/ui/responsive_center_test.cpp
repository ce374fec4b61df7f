#include <gtest/gtest.h>

#include <vector>

#include "ui/responsive_center.h"
#include "ui_test_support.h"

namespace quenvex::ui {
namespace {

class HintedWidget : public QWidget {
 public:
  HintedWidget(QSize hint, QSizePolicy::Policy horizontal) : hint_(hint) {
    setSizePolicy(horizontal, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return hint_; }

 private:
  QSize hint_;
};

TEST(ResponsiveCenterTest, CapsAnExpandingChildAndCentresEveryChild) {
  struct Case {
    const char* name;
    int cap;
    QSize window;
    QSizePolicy::Policy policy;
    int hintWidth;
    QRect expected;
  };
  const std::vector<Case> cases = {
      {"narrow window leaves an expanding child the window's width", kFormMaxWidth, {400, 600},
       QSizePolicy::Expanding, 300, {0, 200, 400, 200}},
      {"form class", kFormMaxWidth, {1200, 800}, QSizePolicy::Expanding, 300, {320, 300, 560, 200}},
      {"home sheet class", kHomeSheetMaxWidth, {1000, 800}, QSizePolicy::Expanding, 300, {180, 300, 640, 200}},
      {"chat class", kChatMaxWidth, {1000, 800}, QSizePolicy::Expanding, 300, {140, 300, 720, 200}},
      {"a child that does not expand keeps its width", kFormMaxWidth, {1200, 800}, QSizePolicy::Preferred, 300,
       {450, 300, 300, 200}},
      {"a wide preferred width is still capped", kFormMaxWidth, {1200, 800}, QSizePolicy::Preferred, 900,
       {320, 300, 560, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* child = new HintedWidget({c.hintWidth, 200}, c.policy);
    ResponsiveCenter center(c.cap, child);
    center.resize(c.window);
    center.show();
    EXPECT_EQ(child->geometry(), c.expected);
  }
}

TEST(ResponsiveCenterTest, FollowsTheWindowWhenItIsResized) {
  auto* child = new HintedWidget({300, 200}, QSizePolicy::Expanding);
  ResponsiveCenter center(kFormMaxWidth, child);
  center.resize(1200, 800);
  center.show();
  center.resize(500, 400);
  EXPECT_EQ(child->geometry(), QRect(0, 100, 500, 200));
}

}  // namespace
}  // namespace quenvex::ui
