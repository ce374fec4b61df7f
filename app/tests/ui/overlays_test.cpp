#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>

#include "services/clock.h"
#include "ui/animation.h"
#include "ui/overlays.h"
#include "ui/tap_guard.h"
#include "ui_test_support.h"

namespace quenvex::ui {
namespace {

using engine::test::drainEvents;
using std::chrono::milliseconds;
using test::named;
using test::track;

constexpr milliseconds kSheetIn(250);
constexpr milliseconds kSheetOut(200);
constexpr milliseconds kDialogFade(150);

// A click where a user would click: on the widget found under `at`.
void click(QWidget* root, QPoint at) {
  QWidget* target = root->childAt(at);
  if (!target) target = root;
  const QPointF local = target->mapFrom(root, at);
  const QPointF global = root->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

// A press and its release, as a keyboard sends them: the next press of the
// key is a press of its own, not a repeat of a key held down.
void pressKey(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &release);
}
void pressEscape(QWidget* target) { pressKey(target, Qt::Key_Escape); }
void pressTab(QWidget* target) { pressKey(target, Qt::Key_Tab); }

QCoro::Task<RouteResult> open(RouteKind kind, QWidget* context, QWidget* content) {
  return kind == RouteKind::Sheet ? showSheet(context, content) : showDialog(context, content);
}

milliseconds enterTime(RouteKind kind) { return kind == RouteKind::Sheet ? kSheetIn : kDialogFade; }
milliseconds exitTime(RouteKind kind) { return kind == RouteKind::Sheet ? kSheetOut : kDialogFade; }

class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() {
    app::Clock::install(&clock);
    pageButton->setFocusPolicy(Qt::StrongFocus);
    track(window.navigator->push(page));
    pageButton->setFocus();
    drainEvents();
  }
  ~OverlayTest() override {
    // Pending pushes complete (empty) and their frames end before the clock goes.
    window.root.reset();
    drainEvents();
  }

  // A content of `size` (its minimum) with a child to act from.
  static QWidget* content(QSize size) {
    QWidget* content = named("content");
    content->setMinimumSize(size);
    new QWidget(content);
    return content;
  }
  int tap(QWidget* widget) {
    int runs = 0;
    guarded(widget, [&runs] { ++runs; })();
    return runs;
  }

  app::ManualClock clock;
  test::RootWindow window;  // 1000 × 800
  QWidget* page = named("page");
  QWidget* pageButton = new QWidget(page);
};

TEST_F(OverlayTest, ClosingOverlayStaysOnTopThroughItsExitThenGivesItsResult) {
  struct Case {
    const char* name;
    RouteKind kind;
    QSize size;
    QRect atStart;
    QRect atRest;
  };
  const std::vector<Case> cases = {
      {"sheet: bottom, centred, 640 wide, slides up", RouteKind::Sheet, QSize(100, 300), QRect(180, 800, 640, 300),
       QRect(180, 500, 640, 300)},
      {"dialog: centred", RouteKind::Dialog, QSize(400, 200), QRect(300, 300, 400, 200), QRect(300, 300, 400, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* sheet = content(c.size);
    QWidget* inside = sheet->findChild<QWidget*>();
    auto record = track(open(c.kind, pageButton, sheet));
    QWidget* route = window.navigator->top();
    ASSERT_EQ(route, sheet->parentWidget());
    EXPECT_EQ(route->geometry(), window.root->rect()) << "the barrier covers the window";
    EXPECT_EQ(sheet->geometry(), c.atStart);
    EXPECT_EQ(tap(pageButton), 0);

    clock.advance(enterTime(c.kind));
    EXPECT_EQ(sheet->geometry(), c.atRest);
    EXPECT_EQ(sheet->graphicsEffect(), nullptr) << "no effect left on the content at rest";
    EXPECT_EQ(tap(inside), 1);

    closeOverlay(inside, QVariant(7));
    clock.advance(exitTime(c.kind) - milliseconds(1));
    drainEvents();
    EXPECT_TRUE(window.navigator->isClosing(route));
    EXPECT_FALSE(isTopRoute(pageButton)) << "closing, still on top";
    EXPECT_EQ(tap(pageButton), 0);
    EXPECT_FALSE(record->done);
    if (c.kind == RouteKind::Sheet) {
      EXPECT_GT(sheet->y(), c.atRest.y()) << "sliding out";
    }

    clock.advance(milliseconds(1));
    EXPECT_FALSE(window.navigator->contains(route));
    EXPECT_EQ(window.navigator->top(), page);
    EXPECT_EQ(tap(pageButton), 1);
    drainEvents();
    EXPECT_TRUE(record->done);
    EXPECT_EQ(record->result, RouteResult(QVariant(7)));
  }
}

TEST_F(OverlayTest, BarrierClickAndEscapeDismissWithoutResultThroughTheExit) {
  struct Action {
    const char* name;
    // Acts on the window, with the page's focusable widget and the content.
    std::function<void(QWidget* root, QWidget* below, QWidget* content)> act;
    bool dismisses;
  };
  const std::vector<Action> actions = {
      {"click on the barrier", [](QWidget* root, QWidget*, QWidget*) { click(root, QPoint(10, 10)); }, true},
      {"click on the content, outside its field",
       [](QWidget* root, QWidget*, QWidget* content) {
         click(root, content->geometry().bottomRight() - QPoint(5, 5));
       },
       false},
      {"Escape in the focused field",
       [](QWidget* root, QWidget*, QWidget* content) {
         QWidget* focus = root->focusWidget();
         ASSERT_TRUE(focus && content->isAncestorOf(focus));
         pressEscape(focus);
       },
       true},
      {"Escape with the focus under the overlay",
       [](QWidget*, QWidget* below, QWidget*) {
         below->setFocus();
         pressEscape(below);
       },
       true},
  };
  for (RouteKind kind : {RouteKind::Sheet, RouteKind::Dialog}) {
    for (const Action& action : actions) {
      SCOPED_TRACE(std::string(kind == RouteKind::Sheet ? "sheet: " : "dialog: ") + action.name);
      QWidget* sheet = content(QSize(400, 300));
      new QLineEdit(sheet);
      auto record = track(open(kind, pageButton, sheet));
      QWidget* route = window.navigator->top();
      clock.advance(enterTime(kind));
      drainEvents();

      action.act(window.root.get(), pageButton, sheet);
      EXPECT_TRUE(window.navigator->contains(route)) << "never removed without its exit";
      EXPECT_EQ(window.navigator->isClosing(route), action.dismisses);
      clock.advance(exitTime(kind));
      drainEvents();
      EXPECT_EQ(record->done, action.dismisses);
      EXPECT_EQ(record->result, std::nullopt);
      if (!action.dismisses) {
        closeOverlay(sheet);
        clock.advance(exitTime(kind));
        drainEvents();
      }
      EXPECT_EQ(window.navigator->top(), page);
    }
  }
}

TEST_F(OverlayTest, OpeningFocusesTheFirstFieldUnlessTheContentChoseAndClosingGivesFocusBack) {
  struct Case {
    const char* name;
    bool contentChooses;
    const char* focused;
  };
  for (const Case& c : {Case{"first field", false, "first"}, Case{"the content's choice", true, "second"}}) {
    SCOPED_TRACE(c.name);
    QWidget* sheet = content(QSize(400, 300));
    auto* first = new QLineEdit(sheet);
    first->setObjectName(QStringLiteral("first"));
    auto* second = new QLineEdit(sheet);
    second->setObjectName(QStringLiteral("second"));
    if (c.contentChooses) afterFirstFrame(sheet, [second] { second->setFocus(); });
    auto record = track(showSheet(pageButton, sheet));
    drainEvents();
    ASSERT_NE(window.root->focusWidget(), nullptr);
    EXPECT_EQ(window.root->focusWidget()->objectName(), QString::fromLatin1(c.focused));
    // Tab cycles within the sheet, never to the page under it.
    QSet<QString> reached;
    for (int press = 0; press < 3; ++press) {
      pressTab(window.root->focusWidget());
      reached.insert(window.root->focusWidget()->objectName());
    }
    EXPECT_EQ(reached, QSet<QString>({QStringLiteral("first"), QStringLiteral("second")}));

    closeOverlay(sheet);
    clock.advance(kSheetOut);
    EXPECT_EQ(window.root->focusWidget(), pageButton);
  }
}

TEST_F(OverlayTest, StackReplacedDuringATransitionEndsTheOverlayEmpty) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "while closing" : "while opening");
    QPointer<QWidget> sheet = content(QSize(400, 300));
    auto record = track(showSheet(pageButton, sheet));
    clock.advance(milliseconds(100));
    if (closing) closeOverlay(sheet, QVariant(1));
    clock.advance(milliseconds(50));

    QWidget* next = named("next");
    track(window.navigator->pushAndRemoveAll(next));
    clock.advance(milliseconds(500));
    drainEvents();
    test::deleteDeferred();
    EXPECT_TRUE(record->done);
    EXPECT_EQ(record->result, std::nullopt) << "removed, not closed";
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(window.navigator->top(), next);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "no transition left ticking";

    // Back to the fixture's state for the next case.
    page = named("page");
    pageButton = new QWidget(page);
    track(window.navigator->pushAndRemoveAll(page));
  }
}

}  // namespace
}  // namespace quenvex::ui
