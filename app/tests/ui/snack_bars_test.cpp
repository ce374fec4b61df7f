#include <gtest/gtest.h>

#include <vector>

#include "services/clock.h"
#include "ui/overlays.h"
#include "ui/snack_bars.h"
#include "ui_test_support.h"

namespace quenvex::ui {
namespace {

using engine::test::drainEvents;
using std::chrono::milliseconds;
using test::named;
using test::track;

class SnackBarsTest : public ::testing::Test {
 protected:
  SnackBarsTest() {
    app::Clock::install(&clock);
    track(window.navigator->push(page));
  }
  ~SnackBarsTest() override {
    window.root.reset();
    drainEvents();
  }

  // What a user sees at the snack bar's place: the host, or what covers it.
  bool hostIsOnTop(SnackBars* host) const {
    const QPoint centre = host->geometry().center();
    return host->isVisible() && window.root->childAt(centre) == host;
  }

  app::ManualClock clock;
  test::RootWindow window;  // 1000 × 800
  QWidget* page = named("page");
};

TEST_F(SnackBarsTest, OneHostPerWindowMadeOnFirstUse) {
  auto* field = new QWidget(page);
  SnackBars* host = SnackBars::of(field);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->parentWidget(), window.root.get());
  EXPECT_EQ(SnackBars::of(page), host);
  EXPECT_FALSE(host->isVisible()) << "nothing to show yet";
}

TEST_F(SnackBarsTest, SnackBarOutlivesAStackChangeAndStaysAboveTheNewRoutes) {
  SnackBars* host = SnackBars::of(page);
  host->show({.text = QStringLiteral("Password updated. Please sign in.")});
  QWidget* signIn = named("signIn");
  track(window.navigator->pushAndRemoveAll(signIn));
  drainEvents();
  test::deleteDeferred();
  EXPECT_EQ(host->currentText(), QStringLiteral("Password updated. Please sign in."));
  EXPECT_TRUE(hostIsOnTop(host)) << "over the new page";

  track(showSheet(signIn, named("sheet")));
  EXPECT_TRUE(hostIsOnTop(host)) << "over an overlay opened later";

  clock.advance(milliseconds(3999));
  EXPECT_TRUE(host->currentText().has_value());
  clock.advance(milliseconds(1));
  EXPECT_EQ(host->currentText(), std::nullopt);
  EXPECT_FALSE(host->isVisible());
}

TEST_F(SnackBarsTest, QueuedSnackBarsShowOneAfterAnotherForTheirOwnDurations) {
  SnackBars* host = SnackBars::of(page);
  host->show({.text = QStringLiteral("first")});
  host->show({.text = QStringLiteral("copied"), .duration = milliseconds(2000)});
  EXPECT_EQ(host->currentText(), QStringLiteral("first"));
  EXPECT_EQ(host->queued(), 1);

  const std::vector<std::pair<int, std::optional<QString>>> timeline = {
      {3999, QStringLiteral("first")},
      {4000, QStringLiteral("copied")},
      {5999, QStringLiteral("copied")},
      {6000, std::nullopt},
  };
  int now = 0;
  for (const auto& [at, text] : timeline) {
    SCOPED_TRACE(at);
    clock.advance(milliseconds(at - now));
    now = at;
    EXPECT_EQ(host->currentText(), text);
  }
  EXPECT_EQ(host->queued(), 0);
}

TEST_F(SnackBarsTest, FloatingSnackBarIsInsetAndCappedOtherwiseFullWidthAtTheBottom) {
  struct Case {
    const char* name;
    QSize window;
    bool floating;
    int x;
    int width;
    int bottom;  // one past the last row
  };
  const std::vector<Case> cases = {
      {"full width", QSize(1000, 800), false, 0, 1000, 800},
      {"floating, capped at 560", QSize(1000, 800), true, 220, 560, 792},
      {"floating, 16 from each side of a narrow window", QSize(400, 600), true, 16, 368, 592},
  };
  SnackBars* host = SnackBars::of(page);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.root->resize(c.window);
    host->show({.text = QStringLiteral("Code resent"), .floating = c.floating, .radius = 12});
    const QRect rect = host->geometry();
    EXPECT_EQ(rect.x(), c.x);
    EXPECT_EQ(rect.width(), c.width);
    EXPECT_EQ(rect.y() + rect.height(), c.bottom);
    EXPECT_NEAR(rect.height(), host->fontMetrics().height() + 28, 1) << "one line between 14 px paddings";
    clock.advance(milliseconds(4000));
  }
}

// A page's bar at the bottom stays clear while that page is on top, however
// tall the bar grows; over another route the snack bar is at the bottom again.
TEST_F(SnackBarsTest, ASnackBarSitsAboveWhatTheTopPageKeepsClear) {
  auto* inputBar = new QWidget(page);
  inputBar->setGeometry(0, 720, 1000, 80);
  inputBar->show();
  SnackBars::keepClear(inputBar);
  SnackBars* host = SnackBars::of(page);
  host->show({.text = QStringLiteral("Chat history couldn't be cleared"), .duration = milliseconds(60000)});
  EXPECT_EQ(host->geometry().bottom() + 1, 720);
  inputBar->setGeometry(0, 650, 1000, 150);  // a longer text in it
  EXPECT_EQ(host->geometry().bottom() + 1, 650);
  QWidget* above = named("above");
  track(window.navigator->push(above));
  EXPECT_EQ(host->geometry().bottom() + 1, 800);
  window.navigator->pop();
  EXPECT_EQ(host->geometry().bottom() + 1, 650);
}

// One shown for a route ends once the route leaves the stack (queued ones
// are dropped unseen); covered, the route is still there and so is its snack
// bar. Shown from a widget outside any route, it lasts as long as the widget.
TEST_F(SnackBarsTest, ASnackBarShownForARouteEndsWithIt) {
  SnackBars* host = SnackBars::of(page);
  QWidget* chat = named("chat");
  track(window.navigator->push(chat));
  host->showFor(chat, {.text = QStringLiteral("couldn't be cleared")});
  host->showFor(new QWidget(chat), {.text = QStringLiteral("queued, of the same page")});
  host->show({.text = QStringLiteral("for the window")});
  track(window.navigator->push(named("renew")));
  clock.advance(milliseconds(1000));
  EXPECT_EQ(host->currentText(), QStringLiteral("couldn't be cleared")) << "covered, not gone";
  window.navigator->pop();
  window.navigator->pop();
  EXPECT_EQ(host->currentText(), QStringLiteral("for the window"));
  EXPECT_EQ(host->queued(), 0);
  clock.advance(milliseconds(4000));
  EXPECT_EQ(host->currentText(), std::nullopt);

  auto outside = std::make_unique<QWidget>();
  host->showFor(outside.get(), {.text = QStringLiteral("from outside")});
  EXPECT_EQ(host->currentText(), QStringLiteral("from outside"));
  outside.reset();
  EXPECT_EQ(host->currentText(), std::nullopt);
  EXPECT_FALSE(host->isVisible());
}

}  // namespace
}  // namespace quenvex::ui
