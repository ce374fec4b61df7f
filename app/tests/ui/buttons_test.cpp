#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "ui/buttons.h"
#include "ui/focus_ring.h"

namespace quenvex::ui {
namespace {

class ButtonTest : public ::testing::Test {
 protected:
  ButtonTest() {
    window.resize(300, 120);
    button = new Button(&window);
    button->setObjectName(QStringLiteral("submit"));
    ButtonStyle style;
    style.fill = QColor(0xFF6B63C8);
    style.radius = 12;
    style.padding = QMargins(16, 0, 16, 0);
    style.height = 48;
    button->setButtonStyle(style);
    button->setText(QStringLiteral("Sign in"));
    button->setGeometry(QRect(QPoint(10, 10), button->sizeHint()));
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
  }
  QWidget window;
  Button* button;
};

TEST_F(ButtonTest, SpaceReturnAndEnterClickWhenFocused) {
  QSignalSpy clicked(button, &Button::clicked);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter);
  EXPECT_EQ(clicked.count(), 3);
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

// A painted target that takes the pointer itself, as the screens draw round
// icons, cards and rows.
class PaintedTarget : public QWidget {
 public:
  using QWidget::QWidget;
  int taps = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override { pressed_ = event->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (pressed_ && rect().contains(event->position().toPoint())) ++taps;
    pressed_ = false;
  }

 private:
  bool pressed_ = false;
};

TEST_F(ButtonTest, APaintedTargetJoinsTheKeyboardWithItsRing) {
  auto* target = new PaintedTarget(&window);
  target->setObjectName(QStringLiteral("card"));
  target->setGeometry(20, 70, 120, 40);
  target->show();
  acceptKeyboardTaps(target, 10);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), target);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(target, key);
  QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);  // not an activation
  QTest::keyPress(target, Qt::Key_Space, Qt::NoModifier);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(target, &repeat);  // a held key taps once
  QTest::keyRelease(target, Qt::Key_Space);
  EXPECT_EQ(target->taps, 4);
  // The key's tap is no pointer: the ring stays, round the target's corners.
  FocusRing* ring = FocusRing::current();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->target(), target);
  EXPECT_EQ(ring->area(), QRectF(20, 70, 120, 40));

  // A target that cannot act for a while is no stop.
  target->setFocusPolicy(Qt::NoFocus);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), target);
}

// A stop at the window's edge has its ring drawn inside the window, whole.
TEST_F(ButtonTest, ARingAtTheWindowsEdgeStaysInside) {
  button->move(0, 0);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), button);
  FocusRing* ring = FocusRing::current();
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(window.rect().contains(ring->geometry()));
}

TEST_F(ButtonTest, WhileLoadingASpinnerShowsAndClicksAreIgnored) {
  QSignalSpy clicked(button, &Button::clicked);
  button->setLoading(true);
  ASSERT_NE(button->spinner(), nullptr);
  EXPECT_TRUE(button->spinner()->isVisible());
  EXPECT_TRUE(button->rect().contains(button->spinner()->geometry()));
  QTest::mouseClick(button, Qt::LeftButton);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_TRUE(button->isEnabled());

  button->setLoading(false);
  EXPECT_EQ(button->spinner(), nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ButtonTest, ADisabledButtonTakesItsDisabledFill) {
  ButtonStyle style = button->buttonStyle();
  style.disabledFill = QColor(Qt::lightGray);
  button->setButtonStyle(style);
  button->setEnabled(false);
  const QImage shot = button->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(button->width() / 2, 3)), QColor(Qt::lightGray));
  button->setEnabled(true);
  EXPECT_EQ(QColor(button->grab().toImage().pixel(button->width() / 2, 3)), QColor(0xFF6B63C8));
}

TEST_F(ButtonTest, SizeFollowsTheStyle) {
  EXPECT_EQ(button->sizeHint().height(), 48);
  EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  ButtonStyle style = button->buttonStyle();
  style.fullWidth = true;
  button->setButtonStyle(style);
  EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  const int withoutIcon = button->sizeHint().width();
  button->setIcon(0xE514);
  EXPECT_EQ(button->sizeHint().width(), withoutIcon + 18 + 8);
}

}  // namespace
}  // namespace quenvex::ui
