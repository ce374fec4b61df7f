#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>

#include "ui/painters.h"

namespace quenvex::ui {
namespace {

// A white parent with one white box in it: anything not white was painted by
// the box's shadow.
class DecoratedBoxTest : public ::testing::Test {
 protected:
  DecoratedBoxTest() {
    parent.resize(240, 240);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::white);
    parent.setPalette(palette);
    box = new DecoratedBox(&parent);
    box->setGeometry(70, 70, 100, 100);
    box->setFill(Qt::white);
    box->setCorners(Corners::all(16));
    box->setShadow(BoxShadow{QColor(0, 0, 0, 160), QPointF(0, 6), 12, 0});
    parent.show();
  }
  QImage shot() { return parent.grab().toImage(); }

  QWidget parent;
  DecoratedBox* box;
};

bool shaded(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)).lightness() < 250; }

TEST_F(DecoratedBoxTest, TheShadowFallsOutsideTheBoxAndTheBoxKeepsItsSize) {
  const QImage image = shot();
  EXPECT_TRUE(shaded(image, 120, 172));   // just under the box, where the offset pushes it
  EXPECT_TRUE(shaded(image, 67, 120));    // beside it, from the blur
  EXPECT_FALSE(shaded(image, 120, 120));  // the box's own white fill covers its shadow
  EXPECT_FALSE(shaded(image, 5, 5));      // far away
  EXPECT_EQ(box->geometry(), QRect(70, 70, 100, 100));
}

TEST_F(DecoratedBoxTest, TheShadowFollowsTheBoxAndLeavesWithIt) {
  box->move(10, 10);
  QImage image = shot();
  EXPECT_TRUE(shaded(image, 60, 112));
  EXPECT_FALSE(shaded(image, 120, 180));

  box->hide();
  image = shot();
  EXPECT_FALSE(shaded(image, 60, 112));

  box->show();
  delete box;
  image = shot();
  EXPECT_FALSE(shaded(image, 60, 112));
}

TEST_F(DecoratedBoxTest, ALayoutPlacesTheBoxAsIfItHadNoShadow) {
  auto* row = new QHBoxLayout(&parent);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(box);
  parent.resize(241, 240);  // relayout
  QApplication::processEvents();
  EXPECT_EQ(box->geometry(), QRect(0, 0, 241, 240));
}

TEST(PaintersTest, ABorderIsDrawnInsideTheBox) {
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    paintBox(painter, QRectF(10, 10, 20, 20), Corners{}, QColor(Qt::green), Border{QColor(Qt::red), 3});
  }
  EXPECT_EQ(QColor(image.pixel(9, 20)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(10, 20)), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(12, 20)), QColor(Qt::red));
  EXPECT_EQ(QColor(image.pixel(13, 20)), QColor(Qt::green));
}

TEST(PaintersTest, CornersAreRoundedOneByOne) {
  const QPainterPath path = roundedPath(QRectF(0, 0, 100, 50), Corners{20, 0, 0, 0});
  EXPECT_FALSE(path.contains(QPointF(1, 1)));   // rounded top left
  EXPECT_TRUE(path.contains(QPointF(99, 1)));   // square top right
  EXPECT_TRUE(path.contains(QPointF(1, 49)));   // square bottom left
}

}  // namespace
}  // namespace quenvex::ui
