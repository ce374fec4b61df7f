/*
 * Tests Button inside a shown, active window, with a style the fixture sets up: fill colour,
 * radius, padding and a 48 px height. The cases cover clicks from Space, Return and Enter, the
 * loading state with its spinner and ignored clicks, the disabled fill, and how the size hint and
 * size policy follow the style and an icon.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "ui/buttons.h"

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
    // The geometry comes from sizeHint only after the style and text are set, so the button gets
    // its hinted size.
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

// While loading, a spinner child sits inside the button and mouse and key clicks are ignored,
// though the button stays enabled; turning loading off removes the spinner.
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
  // The pixel at mid-width, 3 px down, lies inside the rounded fill, so its colour is the fill in
  // use.
  EXPECT_EQ(QColor(shot.pixel(button->width() / 2, 3)), QColor(Qt::lightGray));
  button->setEnabled(true);
  EXPECT_EQ(QColor(button->grab().toImage().pixel(button->width() / 2, 3)), QColor(0xFF6B63C8));
}

// The height comes from the style, fullWidth switches the horizontal policy to Expanding, and an
// icon widens the hint by 26 (18 + 8).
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
