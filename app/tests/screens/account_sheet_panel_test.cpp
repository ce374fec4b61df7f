// The account sheets' shared panel on a real window: its height as a share
// of the window's, dragging (no snapping, closing below the minimum), the
// wheel growing the sheet before the list scrolls, and taps inside it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "screen_fixture.h"
#include "screens/account/account_sheet_panel.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/focus_ring.h"
#include "ui/overlays.h"

namespace quenvex::screens::test {
namespace {

using std::chrono::milliseconds;

struct Outcome {
  bool done = false;
  ui::RouteResult result;
};

QCoro::Task<void> awaitSheet(QCoro::Task<ui::RouteResult> sheet, std::shared_ptr<Outcome> out) {
  out->result = co_await std::move(sheet);
  out->done = true;
}

class AccountSheetPanelTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    open(new QWidget);
    panel = new AccountSheetPanel({.initial = 0.6, .minimum = 0.45, .maximum = 0.9}, {});
    button = new ui::Button;
    button->setObjectName(QStringLiteral("panel_button"));
    button->setText(QStringLiteral("Press"));
    QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks; });
    panel->list()->addWidget(button);
    for (int i = 0; i < rows; ++i) {
      auto* filler = new QWidget;
      filler->setFixedHeight(120);
      panel->list()->addWidget(filler);
    }
    outcome = std::make_shared<Outcome>();
    awaitSheet(ui::showSheet(top(), panel), outcome);
    advance(milliseconds(300));
  }

  QWidget* viewport() const { return panel->scrollArea()->viewport(); }
  // A press on the list's background, moved by `dy` in steps, and let go.
  void drag(double dy) {
    // Screen positions: the pointer does not move with the sheet under it.
    const QPointF start = viewport()->mapToGlobal(QPointF(viewport()->width() / 2.0, 2));
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) send(QEvent::MouseMove, start + QPointF(0, dy * i / steps), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPointF(0, dy), Qt::NoButton);
    advance(milliseconds(300));
  }
  void send(QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, viewport()->mapFromGlobal(global), global, Qt::LeftButton, buttons, {});
    QApplication::sendEvent(viewport(), &event);
    pump();
  }
  // One notch of the wheel towards the list's end (down) or back.
  void wheel(bool down) {
    const QPointF at(viewport()->width() / 2.0, 10);
    QWheelEvent event(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport(), &event);
    pump();
  }
  int areaHeight() const { return window->height(); }

  int rows = 12;
  AccountSheetPanel* panel = nullptr;
  ui::Button* button = nullptr;
  int clicks = 0;
  std::shared_ptr<Outcome> outcome;
};

TEST_F(AccountSheetPanelTest, OpensAtItsShareOfTheWindowAndKeepsItWhenTheWindowResizes) {
  EXPECT_NEAR(panel->height(), 0.6 * areaHeight(), 1);
  EXPECT_EQ(panel->geometry().bottom(), areaHeight() - 1) << "lies at the bottom";
  window->resize(window->width(), 600);
  pump();
  EXPECT_NEAR(panel->height(), 0.6 * 600, 1);
}

TEST_F(AccountSheetPanelTest, ADragMovesTheTopEdgeWithoutSnappingAndClosesBelowTheMinimum) {
  const int before = panel->height();
  drag(40);
  EXPECT_NEAR(panel->height(), before - 40, 2) << "stays where it was let go";
  EXPECT_FALSE(outcome->done);

  drag(-2000);
  EXPECT_NEAR(panel->height(), 0.9 * areaHeight(), 1) << "never above its maximum";

  drag(0.9 * areaHeight() - 0.45 * areaHeight() - 10);
  EXPECT_FALSE(outcome->done) << "just above the minimum it stays";
  drag(30);
  EXPECT_TRUE(outcome->done) << "let go below the minimum, it closes";
  EXPECT_FALSE(outcome->result.has_value());
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(AccountSheetPanelTest, TheWheelGrowsTheSheetToItsMaximumBeforeTheListScrollsAndNeverClosesIt) {
  QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
  while (panel->extent() < 0.9) {
    EXPECT_EQ(bar->value(), 0);
    wheel(true);
  }
  wheel(true);
  EXPECT_GT(bar->value(), 0) << "at its maximum the list scrolls";
  while (bar->value() > 0) wheel(false);
  for (int i = 0; i < 40; ++i) wheel(false);
  EXPECT_DOUBLE_EQ(panel->extent(), 0.45);
  advance(milliseconds(300));
  EXPECT_FALSE(outcome->done);
}

TEST_F(AccountSheetPanelTest, ATapOnAButtonInsideIsAClickNotADrag) {
  const int before = panel->height();
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  pump();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(panel->height(), before);
  EXPECT_FALSE(outcome->done);
}

// A long list scrolls; its bar starts below the panel's rounded corner and
// is drawn inside the panel's white, in both directions.
TEST_F(AccountSheetPanelTest, TheScrollBarStaysInsideTheRoundedCorner) {
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
    window->setLayoutDirection(direction);
    pump();
    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const QRect placed(bar->mapTo(panel, QPoint(0, 0)), bar->size());
    EXPECT_GE(placed.top(), 28) << "below the corner's radius";
    EXPECT_GT(placed.height(), panel->height() / 2);
    // Every corner of the bar lies on the panel's white shape.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(panel->rect()).adjusted(0, 0, 0, 40), 28, 28);
    for (const QPoint corner : {placed.topLeft(), placed.topRight()}) {
      EXPECT_TRUE(shape.contains(QPointF(corner) + QPointF(0.5, 0.5))) << corner.x() << "," << corner.y();
    }
  }
  window->setLayoutDirection(Qt::LeftToRight);
}

// A short list on the panel: nothing to scroll, so no scroll bar, and the
// panel is white to its edges with its top corners rounded off.
TEST_F(AccountSheetPanelTest, AListThatFitsShowsNoScrollBarOnAWhitePanelWithRoundedCorners) {
  ui::closeOverlay(panel);
  advance(milliseconds(300));
  auto* shortPanel = new AccountSheetPanel({.initial = 0.6, .minimum = 0.45, .maximum = 0.9}, {});
  auto* line = new ui::Button;
  line->setText(QStringLiteral("One line"));
  shortPanel->list()->addWidget(line);
  ui::detach(ui::showSheet(top(), shortPanel));
  advance(milliseconds(300));

  EXPECT_FALSE(shortPanel->scrollArea()->verticalScrollBar()->isVisible());
  const QImage picture = window->grab().toImage();
  const QPoint origin = shortPanel->mapTo(window, QPoint(0, 0));
  const auto at = [&](int x, int y) { return picture.pixelColor(origin + QPoint(x, y)); };
  EXPECT_EQ(at(shortPanel->width() / 2, shortPanel->height() - 20), QColor(Qt::white)) << "the list's own ground";
  EXPECT_EQ(at(shortPanel->width() - 6, shortPanel->height() / 2), QColor(Qt::white)) << "where a bar would be";
  EXPECT_EQ(at(40, 40), QColor(Qt::white));
  EXPECT_NE(at(1, 1), QColor(Qt::white)) << "the top-left corner is rounded off";
  EXPECT_NE(at(shortPanel->width() - 2, 1), QColor(Qt::white)) << "and the top-right one";
}

// What a pixel of the window shows about the ring: its purple, the white of
// the panel or the ring's light inner line, or the dark of the barrier.
enum class Seen { ring, light, dark };
Seen seen(QColor colour) {
  if (colour.blue() - colour.red() > 40 && colour.blue() > 150) return Seen::ring;
  return std::min({colour.red(), colour.green(), colour.blue()}) > 200 ? Seen::light : Seen::dark;
}

// Opened once the keyboard moved the focus, a sheet starts on its list,
// which fills the panel: the ring goes round the panel's rounded top, close
// to it, leaving no dark corner between them, in both directions, and in a
// narrow window (where the ring runs inside the panel's sides) as well.
TEST_F(AccountSheetPanelTest, ASheetOpenedFromTheKeyboardHasItsRingRoundThePanelsCorners) {
  ui::closeOverlay(panel);
  advance(milliseconds(300));
  for (const int width : {1000, 500}) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
      SCOPED_TRACE(std::to_string(width) + (direction == Qt::LeftToRight ? " left to right" : " right to left"));
      window->resize(width, 800);
      window->setLayoutDirection(direction);
      window->activateWindow();
      QApplication::setActiveWindow(window);
      pump();
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
      auto* sheet = new AccountSheetPanel({.initial = 0.6, .minimum = 0.45, .maximum = 0.9}, {});
      sheet->list()->addWidget(new ui::Button);
      ui::detach(ui::showSheet(top(), sheet));
      advance(milliseconds(300));
      ASSERT_EQ(QApplication::focusWidget(), sheet->scrollArea());
      ui::FocusRing* ring = ui::FocusRing::current();
      ASSERT_NE(ring, nullptr);
      ASSERT_EQ(ring->target(), sheet->scrollArea());

      const QImage picture = window->grab().toImage();
      const QRect placed(sheet->mapTo(window, QPoint(0, 0)), sheet->size());
      const bool narrow = placed.left() == 0;
      // From the centre of each top corner's curve (radius 28) out along
      // its diagonal: the panel's white, the ring, then the barrier.
      for (const int side : {-1, 1}) {
        SCOPED_TRACE(side < 0 ? "top left" : "top right");
        const QPoint centre(side < 0 ? placed.left() + 28 : placed.right() - 28, placed.top() + 28);
        std::vector<Seen> walk;
        for (int step = 14; step <= 36; ++step) {
          const QPoint at = centre + QPoint(side * step, -step);
          if (!picture.rect().contains(at)) break;
          walk.push_back(seen(picture.pixelColor(at)));
        }
        const auto ringAt = std::find(walk.begin(), walk.end(), Seen::ring);
        ASSERT_NE(ringAt, walk.end()) << "the ring crosses the corner's diagonal";
        EXPECT_LE(std::count(walk.begin(), ringAt, Seen::dark), 2) << "a dark corner between the panel and its ring";
        const QPoint squareCorner(side < 0 ? placed.left() - (narrow ? -2 : 4) : placed.right() + (narrow ? -2 : 4),
                                  placed.top() - 4);
        EXPECT_TRUE(seen(picture.pixelColor(squareCorner)) == Seen::dark) << "the ring turns a square corner";
      }
      EXPECT_TRUE(window->rect().contains(ring->geometry()));
      ui::closeOverlay(sheet);
      advance(milliseconds(300));
    }
  }
  window->setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace quenvex::screens::test
