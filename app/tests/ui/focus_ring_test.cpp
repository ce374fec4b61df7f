// The focus ring and the keyboard's way into painted targets: which window
// shows the ring, where it is drawn, and what Return, Enter and Space do to a
// target that draws and takes the pointer itself.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "ui/buttons.h"
#include "ui/focus_ring.h"
#include "ui/snack_bars.h"
#include "ui_test_support.h"

namespace quenvex::ui {
namespace {

// A shown, active window holding one button (named "first").
std::unique_ptr<QWidget> windowWithButton(QRect buttonGeometry = QRect(10, 10, 120, 40)) {
  auto window = std::make_unique<QWidget>();
  window->resize(300, 140);
  auto* button = new Button(window.get());
  button->setObjectName(QStringLiteral("first"));
  button->setText(QStringLiteral("First"));
  button->setGeometry(buttonGeometry);
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  return window;
}

Button* firstIn(const QWidget* window) { return window->findChild<Button*>(QStringLiteral("first")); }

// A painted target that reacts to where it is pressed: its left half and its
// right half are two actions, as a row with a control at its end.
class SplitTarget : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<QPoint> presses;
  int leftTaps = 0;
  int rightTaps = 0;
  int activations = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->position().toPoint()); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    ++(event->position().x() < width() / 2.0 ? leftTaps : rightTaps);
  }
};

TEST(FocusRingTest, KeysRunAPaintedTargetsOwnActivationNeverAPress) {
  auto window = windowWithButton();
  auto* target = new SplitTarget(window.get());
  target->setObjectName(QStringLiteral("card"));
  target->setGeometry(20, 70, 120, 40);
  target->show();
  acceptKeyboardTaps(target, [target] { ++target->activations; }, 10);
  QTest::keyClick(firstIn(window.get()), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), target);

  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(target, key);
  QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);  // not an activation
  QTest::keyPress(target, Qt::Key_Space);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(target, &repeat);  // a held key activates once
  QTest::keyRelease(target, Qt::Key_Space);
  // Under X a held key also repeats as a release and a press of one time
  // stamp, often unmarked: still one activation a physical press.
  const auto send = [target](QEvent::Type type, quint64 stamp) {
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier);
    event.setTimestamp(stamp);
    QApplication::sendEvent(target, &event);
  };
  send(QEvent::KeyPress, 1000);
  for (quint64 stamp = 1500; stamp < 2000; stamp += 40) {
    send(QEvent::KeyRelease, stamp);
    send(QEvent::KeyPress, stamp);
  }
  send(QEvent::KeyRelease, 2001);
  EXPECT_EQ(target->activations, 6);
  EXPECT_TRUE(target->presses.empty()) << "a key pressed the pointer at " << target->presses.front().x() << ","
                                       << target->presses.front().y();
  EXPECT_EQ(target->leftTaps + target->rightTaps, 0);

  // No pointer took part: the ring stays, round the target's corners.
  FocusRing* ring = FocusRing::current();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->target(), target);
  EXPECT_EQ(ring->area(), QRectF(20, 70, 120, 40));

  // Joined again, the new activation replaces the old one.
  int replaced = 0;
  acceptKeyboardTaps(target, [&replaced] { ++replaced; }, 10);
  QTest::keyClick(target, Qt::Key_Return);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(target->activations, 6);

  // A target that cannot act for a while is no stop.
  target->setFocusPolicy(Qt::NoFocus);
  firstIn(window.get())->setFocus();
  QTest::keyClick(firstIn(window.get()), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), target);
}

// The keyboard drives one window at a time: a window made after it is gone
// (or beside it) shows no ring until its own keys move its focus.
TEST(FocusRingTest, AnotherWindowStartsWithoutTheRing) {
  auto first = windowWithButton();
  QTest::keyClick(firstIn(first.get()), Qt::Key_Tab);
  firstIn(first.get())->setFocus(Qt::OtherFocusReason);
  ASSERT_NE(FocusRing::current(), nullptr) << "the keyboard moved the focus here";

  for (const bool keepFirst : {true, false}) {
    SCOPED_TRACE(keepFirst ? "beside the first window" : "after the first window");
    if (!keepFirst) first.reset();
    auto next = windowWithButton();
    firstIn(next.get())->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(FocusRing::current(), nullptr);
    QTest::keyClick(firstIn(next.get()), Qt::Key_Tab);
    firstIn(next.get())->setFocus(Qt::OtherFocusReason);
    ASSERT_NE(FocusRing::current(), nullptr) << "its own keys show it";
    EXPECT_EQ(FocusRing::current()->window(), next.get());
  }
}

// A stop at the window's edge has its ring drawn inside the window, whole.
TEST(FocusRingTest, ARingAtTheWindowsEdgeStaysInside) {
  auto window = windowWithButton(QRect(0, 0, 120, 40));
  QTest::keyClick(firstIn(window.get()), Qt::Key_Tab);
  firstIn(window.get())->setFocus(Qt::OtherFocusReason);
  FocusRing* ring = FocusRing::current();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->target(), firstIn(window.get()));
  EXPECT_TRUE(window->rect().contains(ring->geometry()));
}

// Snack bars stay above the ring: one placed after a snack bar showed (the
// focus moved on) is drawn under it, whether the routes' root is the window
// or lies inside one, as when a host program embeds it; elsewhere the ring
// is drawn as before.
TEST(FocusRingTest, SnackBarsStayAboveTheRing) {
  for (const bool embedded : {false, true}) {
    SCOPED_TRACE(embedded ? "a root inside the window" : "the root is the window");
    auto window = windowWithButton();
    window->resize(400, 300);
    QWidget* root = window.get();
    if (embedded) {
      root = new QWidget(window.get());
      root->setGeometry(window->rect());
      root->show();
    }
    auto* navigator = new Navigator(root);
    auto* page = new QWidget;
    auto* low = new Button(page);  // its foot lies under the snack bar
    low->setText(QStringLiteral("Low"));
    low->setGeometry(100, 180, 200, 110);
    test::track(navigator->push(page));

    SnackBars* snackBars = SnackBars::of(page);
    snackBars->show({.text = QStringLiteral("Secret copied to clipboard.")});
    const QRect bar(snackBars->mapTo(window.get(), QPoint(0, 0)), snackBars->size());
    ASSERT_GT(bar.top(), 200);
    QTest::keyClick(firstIn(window.get()), Qt::Key_Tab);
    low->setFocus(Qt::TabFocusReason);
    ASSERT_NE(FocusRing::current(), nullptr);
    ASSERT_EQ(FocusRing::current()->target(), low);

    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage alone = snackBars->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.copy(bar), alone) << "nothing is drawn over the snack bar";
    EXPECT_EQ(QColor(shot.pixel(95, 190)), QColor(0x6B, 0x63, 0xC8)) << "the ring, left of the button";
  }
}

}  // namespace
}  // namespace quenvex::ui
