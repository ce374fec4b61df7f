/*
 * Drives Navigator through its public operations and checks three things. The first is the results
 * each push record receives and when they arrive. The second is the stack that remains, its
 * geometry and visibility. The third is the observers, focus handling and lookup from widgets.
 * Each test builds a RootWindow, pushes named routes, and tracks their results with track. Results
 * complete only from the event loop, so most checks follow drainEvents. The last test feeds a push
 * result into a detached coroutine and checks the log record that detach writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "services/dev_log.h"
#include "ui/detach.h"
#include "ui_test_support.h"

namespace quenvex::ui {
namespace {

using engine::test::drainEvents;
using test::named;
using test::track;

// expectResult compares result even when done is false, so a push that is still pending must hold
// an empty result.
struct ExpectedResult {
  bool done;
  RouteResult result;
};

void expectResult(const test::PushRecord& record, const ExpectedResult& expected, const char* route) {
  SCOPED_TRACE(route);
  EXPECT_EQ(record.done, expected.done);
  EXPECT_EQ(record.result, expected.result);
}

// Keys as the user types them: to the window, which hands them to its focus.
void typeIntoWindow(QWindow* window, const QString& text) {
  // Each character goes to the QWindow rather than to a widget, so it travels the same focus
  // routing as real typing.
  for (const QChar ch : text) QTest::keyClick(window, ch.toLatin1());
}

// A press and its release, as a keyboard sends them.
void pressEscape(QWidget* target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

// Every case starts from a page with a sheet over it. For example, "pop with a result" completes
// the sheet with 42, leaves the page pending, and ends with depth 1 and "page" on top.
// "pushAndRemoveAll" instead completes both routes empty and leaves only "next".
TEST(NavigatorTest, OperationsCompleteTheRightResultsAndLeaveTheRightStack) {
  struct Case {
    const char* name;
    std::function<void(Navigator&)> act;
    ExpectedResult page;
    ExpectedResult sheet;
    int depth;
    const char* top;
  };
  const std::vector<Case> cases = {
      {"pop with a result", [](Navigator& n) { n.pop(QVariant(42)); }, {false, {}}, {true, QVariant(42)}, 1, "page"},
      {"pop without a result", [](Navigator& n) { n.pop(); }, {false, {}}, {true, std::nullopt}, 1, "page"},
      {"replaceTop", [](Navigator& n) { track(n.replaceTop(named("next"))); }, {false, {}}, {true, std::nullopt}, 2,
       "next"},
      {"pushAndRemoveAll", [](Navigator& n) { track(n.pushAndRemoveAll(named("next"))); }, {true, std::nullopt},
       {true, std::nullopt}, 1, "next"},
      {"escape dismisses the sheet", [](Navigator& n) { pressEscape(n.root()); }, {false, {}}, {true, std::nullopt},
       1, "page"},
      {"escape pops no page",
       [](Navigator& n) {
         // The sheet completes with 1 first. Escape then finds only a page, which it does not pop,
         // so the depth stays 1 and the page stays pending.
         n.pop(QVariant(1));
         pressEscape(n.root());
       },
       {false, {}}, {true, QVariant(1)}, 1, "page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RootWindow window;
    auto page = track(window.navigator->push(named("page")));
    auto sheet = track(window.navigator->push(named("sheet"), RouteKind::Sheet));
    c.act(*window.navigator);
    // Without this turn of the event loop, no record would be done yet; see the next test.
    drainEvents();
    expectResult(*page, c.page, "page");
    expectResult(*sheet, c.sheet, "sheet");
    EXPECT_EQ(window.navigator->depth(), c.depth);
    ASSERT_NE(window.navigator->top(), nullptr);
    EXPECT_EQ(window.navigator->top()->objectName(), QString::fromLatin1(c.top));
  }
}

TEST(NavigatorTest, ResultCompletesFromTheEventLoopNotInsidePop) {
  test::RootWindow window;
  auto page = track(window.navigator->push(named("page")));
  window.navigator->pop(QVariant(QStringLiteral("done")));
  // pop has only queued the completion. It lands during drainEvents.
  EXPECT_FALSE(page->done);
  drainEvents();
  EXPECT_TRUE(page->done);
  EXPECT_EQ(page->result, RouteResult(QVariant(QStringLiteral("done"))));
}

TEST(NavigatorTest, RemovedRouteIsUnmountedAtOnceAndDeletedLater) {
  test::RootWindow window;
  track(window.navigator->push(named("home")));
  // QPointer turns null when the widget is deleted, which lets the test watch the deferred
  // deletion.
  QPointer<QWidget> replaced = named("replaced");
  track(window.navigator->push(replaced));
  ASSERT_TRUE(replaced->isVisible());

  track(window.navigator->replaceTop(named("next")));

  // After replaceTop, the route is hidden and out of the stack, but it is still alive until
  // deleteDeferred runs.
  ASSERT_FALSE(replaced.isNull());
  EXPECT_TRUE(replaced->isHidden());
  EXPECT_FALSE(window.navigator->contains(replaced));
  test::deleteDeferred();
  EXPECT_TRUE(replaced.isNull());
}

TEST(NavigatorTest, PagesFillTheRootAndOverlaysLieAboveTheVisiblePage) {
  test::RootWindow window;
  QWidget* first = named("first");
  QWidget* second = named("second");
  track(window.navigator->push(first));
  track(window.navigator->push(second));
  EXPECT_TRUE(first->isHidden()) << "a page under another page is not shown";
  EXPECT_EQ(second->geometry(), window.root->rect());

  // A sheet takes its height from the widget's minimum height, while its width and position come
  // from the navigator.
  QWidget* sheet = named("sheet");
  sheet->setMinimumHeight(300);
  track(window.navigator->push(sheet, RouteKind::Sheet));
  EXPECT_TRUE(second->isVisible()) << "the page stays visible under a sheet";
  EXPECT_EQ(sheet->geometry(), QRect(180, 500, 640, 300));

  // Popping the sheet and then the second page leaves the first page on top and visible again.
  window.navigator->pop();
  window.navigator->pop();
  EXPECT_TRUE(first->isVisible());
}

TEST(NavigatorTest, ObserversHearCoveredAndUncovered) {
  struct Recorder : RouteObserver {
    QStringList events;
    void routeCovered(QWidget* route) override { events << QStringLiteral("covered ") + route->objectName(); }
    void routeUncovered(QWidget* route) override { events << QStringLiteral("uncovered ") + route->objectName(); }
  } recorder;
  test::RootWindow window;
  window.navigator->addObserver(&recorder);
  track(window.navigator->push(named("home")));
  track(window.navigator->push(named("dialog"), RouteKind::Dialog));
  window.navigator->pop();
  // A dialog over home produces exactly one covered event and one uncovered event, in that order.
  EXPECT_EQ(recorder.events, QStringList({QStringLiteral("covered home"), QStringLiteral("uncovered home")}));
  window.navigator->removeObserver(&recorder);
}

// A covered route takes no keys: the route pushed over it takes the focus,
// keys typed into the window or at the focused widget leave the covered field
// alone, and the covered route cannot take the focus back while covered. When
// the cover leaves (popped, or closed through an exit), the widget that had
// the focus has it again, or the route itself when that widget is gone.
TEST(NavigatorTest, CoveredRouteTakesNoKeysAndGetsItsFocusBackWhenUncovered) {
  struct Case {
    const char* name;
    RouteKind cover;
    bool coverHasField;
    bool focusedGoesAway;
    bool closesThroughExit;
  };
  const std::vector<Case> cases = {
      {"page over page", RouteKind::Page, true, false, false},
      {"page without a field", RouteKind::Page, false, false, false},
      {"sheet over page", RouteKind::Sheet, true, false, false},
      {"dialog without a field, closed through its exit", RouteKind::Dialog, false, false, true},
      {"sheet closed through its exit", RouteKind::Sheet, true, false, true},
      {"focused widget deleted while covered", RouteKind::Page, true, true, false},
  };
  // The focus counts as inside a route when the focus widget is the route itself or any descendant
  // of it.
  const auto focusIn = [](const QWidget* route) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == route || route->isAncestorOf(focus));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RootWindow window;
    window.root->activateWindow();
    drainEvents();
    QWidget* page = named("page");
    auto* first = new QLineEdit(page);
    // second is held by a QPointer because one case deletes it while it is covered.
    QPointer<QLineEdit> second = new QLineEdit(page);
    second->move(0, 40);
    track(window.navigator->push(page));
    second->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), second.data());

    QWidget* cover = named("cover");
    QLineEdit* coverField = c.coverHasField ? new QLineEdit(cover) : nullptr;
    track(window.navigator->push(cover, c.cover));
    drainEvents();
    EXPECT_TRUE(focusIn(cover)) << "the pushed route has the focus";
    if (coverField) coverField->setFocus();  // as a route does once shown
    // Keys reach the window three ways: "ab" through the window, "cd" straight at the focus
    // widget, and "ef" after the covered page has tried to take the focus back. A cover with a
    // field collects all six as "abcdef".
    typeIntoWindow(window.root->windowHandle(), QStringLiteral("ab"));
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClicks(focus, QStringLiteral("cd"));
    second->setFocus();  // as a page does when its work ends while covered
    EXPECT_FALSE(focusIn(page));
    typeIntoWindow(window.root->windowHandle(), QStringLiteral("ef"));
    EXPECT_EQ(first->text(), QString());
    EXPECT_EQ(second->text(), QString());
    if (coverField) {
      EXPECT_EQ(coverField->text(), QStringLiteral("abcdef")) << "keys went to the top route";
    }

    // With second gone, the uncovered page itself is expected to get the focus.
    if (c.focusedGoesAway) delete second;
    if (c.closesThroughExit) {
      // Between beginClosing and finishClosing the cover holds no focus, and the page is still
      // covered, so "gh" reaches neither field.
      window.navigator->beginClosing(QVariant(1));
      EXPECT_FALSE(focusIn(cover)) << "a closing route gives the focus up";
      EXPECT_FALSE(focusIn(page)) << "still covered while the exit runs";
      typeIntoWindow(window.root->windowHandle(), QStringLiteral("gh"));
      window.navigator->finishClosing(cover);
    } else {
      window.navigator->pop();
    }
    drainEvents();
    EXPECT_EQ(first->text(), QString());
    if (c.focusedGoesAway) {
      EXPECT_EQ(QApplication::focusWidget(), page);
    } else {
      EXPECT_EQ(QApplication::focusWidget(), second.data());
      EXPECT_EQ(second->text(), QString());
    }
  }
}

TEST(NavigatorTest, NavigatorIsFoundFromAnyWidgetOfItsRootAndTheKeyFollowsTheRoot) {
  // navigatorKey is null before a RootWindow exists, points to its navigator while it lives, and
  // is null again once it is destroyed.
  EXPECT_EQ(navigatorKey(), nullptr);
  {
    test::RootWindow window;
    EXPECT_EQ(navigatorKey(), window.navigator);
    QWidget* page = named("page");
    auto* button = new QWidget(page);
    track(window.navigator->push(page));
    // Navigator::of and routeOf work from any descendant of a route. A widget outside the root
    // finds no navigator.
    EXPECT_EQ(Navigator::of(button), window.navigator);
    EXPECT_EQ(window.navigator->routeOf(button), page);
    QWidget outside;
    EXPECT_EQ(Navigator::of(&outside), nullptr);
  }
  EXPECT_EQ(navigatorKey(), nullptr);
}

TEST(NavigatorTest, DestroyedRootCompletesPendingPushesEmpty) {
  auto window = std::make_unique<test::RootWindow>();
  auto page = track(window->navigator->push(named("page")));
  // Destroying the root completes the pending push empty, but only once the event loop has run.
  window.reset();
  drainEvents();
  EXPECT_TRUE(page->done);
  EXPECT_EQ(page->result, std::nullopt);
}

TEST(DetachTest, LogsWhatTheTaskThrows) {
  std::vector<app::LogRecord> records;
  app::setLogSink([&](const app::LogRecord& record) { records.push_back(record); });
  test::RootWindow window;
  Navigator* navigator = window.navigator;
  // The coroutine waits for the sheet's result and then throws a message that contains it. The pop
  // with "after" resumes the coroutine during drainEvents, and detach logs the failure.
  detach([](Navigator* n) -> QCoro::Task<void> {
    RouteResult result = co_await n->push(named("sheet"), RouteKind::Sheet);
    throw std::runtime_error("boom " + result.value_or(QVariant()).toString().toStdString());
  }(navigator));
  navigator->pop(QVariant(QStringLiteral("after")));
  drainEvents();
  // The sink is cleared so that the lambda, which holds a reference to the local records, cannot
  // be called after the test ends.
  app::setLogSink({});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].logger, QStringLiteral("UI"));
  EXPECT_EQ(records[0].message, QStringLiteral("[detach] failed: boom after"));
  EXPECT_EQ(records[0].level, app::LogLevel::Error);
}

}  // namespace
}  // namespace quenvex::ui
