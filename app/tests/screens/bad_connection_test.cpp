// The no-connection page's Retry: one run at a time, the button disabled with
// a spinner meanwhile, a failing action logged here and never passed on, and
// a page dropped by its owner mid-run left alone.
#include <stdexcept>


#include "lock_test_support.h"
#include "screen_fixture.h"
#include "screens/start/bad_connection_page.h"
#include "services/clock.h"
#include "ui/buttons.h"
#include "ui/text.h"

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;

class BadConnectionTest : public ScreenTest {
 protected:
  // An action that takes 100 ms on the application's clock, then fails when told.
  BadConnectionPage* openPage() {
    auto* page = new BadConnectionPage([this]() -> QCoro::Task<void> { return action(this); });
    open(page);
    return page;
  }
  static QCoro::Task<void> action(BadConnectionTest* test) {
    ++test->runs;
    co_await app::Clock::current().sleep(100ms);
    if (test->dropPage) delete test->find(QStringLiteral("bad_connection_page"));
    if (test->fail) throw std::runtime_error("network still down");
  }
  ui::Button* button() const { return find<ui::Button>(QStringLiteral("bad_connection_retry")); }
  void press() {
    click(button());
    pump();
  }

  int runs = 0;
  bool fail = false;
  bool dropPage = false;
};

TEST_F(BadConnectionTest, ShowsItsTextsAndRunsTheActionOnceWhilePressedTwice) {
  openPage();
  EXPECT_EQ(find<ui::Text>(QStringLiteral("bad_connection_title"))->text(), "No connection");
  EXPECT_EQ(find<ui::Text>(QStringLiteral("bad_connection_message"))->text(),
            "Quenvex can't reach the network right now. Check your internet connection and try again.");
  EXPECT_EQ(button()->text(), "Retry");
  press();
  EXPECT_FALSE(button()->isEnabled());
  EXPECT_TRUE(button()->isLoading());
  press();
  EXPECT_EQ(runs, 1);
  advance(150ms);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(button()->isEnabled());
  EXPECT_FALSE(button()->isLoading());
}

TEST_F(BadConnectionTest, AFailingActionIsLoggedAndTheButtonComesBack) {
  fail = true;
  openPage();
  press();
  advance(150ms);
  EXPECT_TRUE(logged("BadConnectionPage [retry] failed: network still down"));
  EXPECT_TRUE(button()->isEnabled());
  EXPECT_FALSE(button()->isLoading());
  press();
  EXPECT_EQ(runs, 2);
  advance(150ms);
}

TEST_F(BadConnectionTest, APageDroppedWhileRetryingIsLeftAlone) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing action" : "succeeding action");
    fail = failing;
    dropPage = true;
    openPage();
    press();
    advance(150ms);
    EXPECT_EQ(find(QStringLiteral("bad_connection_page")), nullptr);
    navigator->pop();
    pump();
  }
}

}  // namespace
}  // namespace quenvex::screens::test
