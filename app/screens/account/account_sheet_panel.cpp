#include "screens/account/account_sheet_panel.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/focus_ring.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

constexpr double kPanelRadius = 28;
// A press must move this far before it drags the sheet (a tap stays a tap).
constexpr double kDragSlop = 4;

QWidget* makeGrabHandle() {
  auto* bar = new ui::DecoratedBox;
  bar->setObjectName(QStringLiteral("sheet_grab_handle"));
  bar->setFill(ui::argb(0xFFE0E0E0));
  bar->setCorners(ui::Corners::all(2));
  bar->setFixedSize(36, 4);
  return bar;
}

}  // namespace

AccountSheetPanel::AccountSheetPanel(SheetExtent extent, SheetListLayout layout, QWidget* parent)
    : QWidget(parent),
      limits_(extent),
      extent_(std::clamp(extent.initial, 0.0, extent.maximum)),
      scroll_(new QScrollArea(this)),
      handle_(makeGrabHandle()),
      list_(new QVBoxLayout) {
  setAttribute(Qt::WA_StyledBackground, false);
  scroll_->setObjectName(QStringLiteral("sheet_scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  // The panel paints the white; the scrolling list lies on it unpainted.
  QPalette clear = scroll_->palette();
  clear.setColor(QPalette::Window, Qt::white);
  clear.setColor(QPalette::Base, Qt::white);
  scroll_->setPalette(clear);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->installEventFilter(this);
  // The list is a stop of its own (the arrow keys scroll it) and fills the
  // panel: its ring goes round the panel's shape.
  ui::setFocusCorners(scroll_, ui::Corners::top(kPanelRadius));
  // The bar starts below the panel's rounded corner, so it never pokes out
  // of it: an empty piece of the corner's height stands above it.
  auto* cornerGap = new QWidget;
  cornerGap->setObjectName(QStringLiteral("sheet_scroll_corner_gap"));
  cornerGap->setFixedHeight(static_cast<int>(kPanelRadius));
  scroll_->addScrollBarWidget(cornerGap, Qt::AlignTop);

  // The content: the list, capped in width and centred when asked.
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("sheet_list"));
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  if (layout.maxWidth > 0) column->setMaximumWidth(layout.maxWidth);
  row->addStretch(1);
  row->addWidget(column, 1000);
  row->addStretch(1);

  auto* outer = new QVBoxLayout(column);
  outer->setContentsMargins(layout.insets.left(), 12 + layout.insets.top(), layout.insets.right(),
                            layout.insets.bottom());
  outer->setSpacing(0);
  outer->addWidget(handle_, 0, Qt::AlignHCenter);
  outer->addSpacing(layout.belowHandle);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(0);
  outer->addLayout(list_);
  outer->addStretch(1);
  scroll_->setWidget(content);
  // setWidget turns the content's background filling on: with it the
  // content would paint the window's colour over the panel's white and its
  // rounded corners.
  content->setAutoFillBackground(false);

  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(scroll_);
}

double AccountSheetPanel::areaHeight() const {
  // The route that lays the sheet covers the window's area.
  return parentWidget() ? parentWidget()->height() : 0.0;
}

QSize AccountSheetPanel::sizeHint() const {
  const double area = areaHeight();
  const QSize own = QWidget::sizeHint();
  if (area <= 0) return own;
  return {own.width(), static_cast<int>(std::lround(extent_ * area))};
}

void AccountSheetPanel::setExtent(double extent) {
  const double clamped = std::clamp(extent, 0.0, limits_.maximum);
  if (clamped == extent_) return;
  extent_ = clamped;
  updateGeometry();
}

void AccountSheetPanel::dragBy(double pixels) {
  const double area = areaHeight();
  if (area <= 0) return;
  setExtent(extent_ - pixels / area);
}

void AccountSheetPanel::settle() {
  if (extent_ < limits_.minimum) ui::closeOverlay(this);
}

bool AccountSheetPanel::takeWheel(double pixels) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  const double area = areaHeight();
  if (area <= 0) return false;
  // Towards the end the sheet grows first; back at the list's top it shrinks
  // to its minimum (a wheel never closes it: that takes a drag).
  if (pixels > 0 && extent_ < limits_.maximum) {
    setExtent(extent_ + pixels / area);
    return true;
  }
  if (pixels < 0 && bar->value() <= bar->minimum() && extent_ > limits_.minimum) {
    setExtent(std::max(limits_.minimum, extent_ + pixels / area));
    return true;
  }
  return false;
}

bool AccountSheetPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != scroll_->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      const QPoint pixel = wheel->pixelDelta();
      const double step = !pixel.isNull() ? -pixel.y() : -wheel->angleDelta().y() / 120.0 * 48.0;
      if (step != 0 && takeWheel(step)) {
        wheel->accept();
        return true;
      }
      break;
    }
    // Presses nothing inside took reach the viewport: they drag the sheet.
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        dragging_ = false;
        lastDragY_ = mouse->globalPosition().y();
        mouse->accept();
        return true;
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!(mouse->buttons() & Qt::LeftButton)) break;
      const double y = mouse->globalPosition().y();
      if (!dragging_ && std::abs(y - lastDragY_) < kDragSlop) return true;
      dragging_ = true;
      dragBy(y - lastDragY_);
      lastDragY_ = y;
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        settle();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void AccountSheetPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

bool AccountSheetPanel::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) retranslate();
  return QWidget::event(event);
}

void AccountSheetPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ui::paintBox(painter, QRectF(rect()), ui::Corners::top(kPanelRadius), Qt::white);
}

}  // namespace quenvex::screens
