/*
 * Drives a bottom sheet whose height is a fraction, extent_, of the area given by setArea. Drags
 * and wheel notches go through dragBy, which splits the motion between resizing the sheet and
 * scrolling its content through offset_. A release, or a pause after wheel notches, calls settle,
 * which animates to the nearest snap size. Every extent change re-places the widget and marks the
 * backdrop dirty; the grab and blur then run once on the next event-loop pass, and paintEvent only
 * draws the stored images.
 */
#include "screens/home/home_sheet.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>

#include "screens/home/backdrop_blur.h"
#include "screens/home/home_look.h"
#include "ui/animation.h"
#include "ui/focus_ring.h"
#include "ui/painters.h"
#include "ui/responsive_center.h"
#include "ui/style.h"

namespace quenvex::screens {
namespace {

constexpr double kSheetRadius = 28;
constexpr double kBackdropSigma = 28;
constexpr double kWheelStep = 48;  // pixels a wheel notch moves
constexpr std::chrono::milliseconds kWheelSettle{180};
constexpr int kRevealRoom = 12;  // kept round a revealed widget, for its focus ring

}  // namespace

HomeSheet::HomeSheet(QWidget* backdrop, QWidget* content, QWidget* parent)
    : QWidget(parent),
      backdrop_(backdrop),
      content_(content),
      move_(new ui::Animation(std::chrono::milliseconds(500), home_look::easeOut(), this)) {
  setObjectName(QStringLiteral("home_sheet"));
  // Fully painted (the blurred backdrop fills even the corners), so content
  // updates never repaint the page under it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Reparenting puts the content in the sheet's coordinates, clipped by it. The filter lets
  // placeContent follow the content's layout requests.
  content_->setParent(this);
  content_->installEventFilter(this);
  // Each frame interpolates from the extent captured in animateTo to its clamped target. It goes
  // through setExtent, so placement and the signal follow.
  connect(move_, &ui::Animation::changed, this, [this] { setExtent(moveFrom_ + (moveTo_ - moveFrom_) * move_->value()); });
  // Only Tab's moves: a press that focuses a control must not move it from
  // under the pointer before the release.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && ui::tabbing() != 0 && content_->isAncestorOf(now)) reveal(now);
  });
}

HomeSheet::~HomeSheet() = default;

void HomeSheet::setArea(const QRect& area) {
  if (area_ == area) return;
  area_ = area;
  place();
}

void HomeSheet::setMinimum(double minimum) {
  minimum_ = minimum;
  if (extent_ < minimum_) setExtent(minimum_);
}

// This keeps the pointer, not a copy, and nearestSnap reads it on every settle. With null, only
// the minimum and 0.88 are snap points.
void HomeSheet::setSnapSizes(const std::vector<double>* sizes) { snapSizes_ = sizes; }

void HomeSheet::setDraggable(bool draggable) {
  draggable_ = draggable;
  if (!draggable) {
    dragging_ = false;
    // The content can't scroll without drags, so any scroll goes back to the top.
    offset_ = 0;
    placeContent();
  }
}

bool HomeSheet::isAnimating() const { return move_->isRunning(); }

void HomeSheet::jumpTo(double target) {
  // The animation is stopped first; otherwise its next frame would overwrite the jump.
  move_->stop();
  setExtent(target);
}

void HomeSheet::animateTo(double target) {
  moveFrom_ = extent_;
  moveTo_ = std::clamp(target, minimum_, kMaximum);
  move_->setProgress(0);
  move_->forward();
}

void HomeSheet::setExtent(double extent) {
  extent = std::clamp(extent, minimum_, kMaximum);
  if (extent == extent_) return;
  extent_ = extent;
  place();
  emit extentChanged(extent_);
}

void HomeSheet::place() {
  if (area_.isEmpty()) return;
  // Example: an 800-pixel area at 0.46 gives 368 pixels. bottom()+1 is the row under the area, so
  // the sheet ends on the area's last row.
  const int height = static_cast<int>(std::round(area_.height() * extent_));
  setGeometry(area_.left(), area_.bottom() + 1 - height, area_.width(), height);
  backdropChanged();
}

void HomeSheet::placeContent() {
  const int width = std::min(this->width(), ui::kHomeSheetMaxWidth);
  // The content is at most kHomeSheetMaxWidth wide, centred, and never shorter than the sheet.
  // room is how far it can scroll, and offset_ is kept within 0..room.
  const int height = std::max(content_->heightForWidth(width), content_->minimumSizeHint().height());
  const int room = std::max(0, height - this->height());
  offset_ = std::clamp(offset_, 0, room);
  content_->setGeometry((this->width() - width) / 2, -offset_, width, std::max(height, this->height()));
}

void HomeSheet::reveal(QWidget* focus) {
  const QRect box(focus->mapTo(this, QPoint(0, 0)), focus->size());
  int shift = 0;
  // Example: in a 300-high sheet, a widget whose bottom is at 295 gives a shift of 295+12+1-300 =
  // 8, which leaves 12 pixels under it.
  if (box.bottom() + kRevealRoom >= height()) shift = box.bottom() + kRevealRoom + 1 - height();
  // A widget taller than the sheet shows from its top.
  if (box.top() - shift < kRevealRoom) shift = box.top() - kRevealRoom;
  if (shift == 0) return;
  offset_ += shift;
  placeContent();
}

void HomeSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
}

bool HomeSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest) placeContent();
  return QWidget::eventFilter(watched, event);
}

void HomeSheet::backdropChanged() {
  backdropDirty_ = true;
  if (refreshPosted_) return;
  refreshPosted_ = true;
  // Calls to backdropChanged made before the event loop runs coalesce into one grab and one blur.
  QTimer::singleShot(0, this, [this] {
    refreshPosted_ = false;
    refreshBackdrop();
  });
}

void HomeSheet::refreshBackdrop() {
  if (!backdrop_ || !backdropDirty_ || width() <= 0 || height() <= 0) return;
  backdropDirty_ = false;
  const QRect behind(backdrop_->mapFrom(parentWidget(), pos()), size());
  sharp_ = backdrop_->grab(behind).toImage();
  blurred_ = blurredBackdrop(sharp_, kBackdropSigma);
  blurredFor_ = behind;
  ++blurCount_;
  update();
}

void HomeSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  if (!sharp_.isNull()) {
    // The unblurred grab fills the whole rectangle, so the corners outside the rounded clip show
    // the backdrop as it is. Before the first grab, a flat colour is painted instead.
    painter.drawImage(QPointF(0, 0), sharp_);
  } else {
    painter.fillRect(rect(), ui::argb(home_look::accentEnd));
  }
  const QPainterPath panel = ui::roundedPath(box, ui::Corners::top(kSheetRadius));
  painter.save();
  painter.setClipPath(panel);
  if (!blurred_.isNull()) painter.drawImage(QPointF(0, 0), blurred_);
  painter.fillRect(rect(), ui::withOpacity(Qt::white, 0.74));
  painter.restore();
  // The border: top, left and right edges, inside; none at the bottom.
  const double inset = 0.75;
  const double r = kSheetRadius - inset;
  QPainterPath edge;
  edge.moveTo(inset, box.height());
  edge.lineTo(inset, inset + r);
  edge.arcTo(QRectF(inset, inset, 2 * r, 2 * r), 180, -90);
  edge.lineTo(box.width() - inset - r, inset);
  edge.arcTo(QRectF(box.width() - inset - 2 * r, inset, 2 * r, 2 * r), 90, -90);
  edge.lineTo(box.width() - inset, box.height());
  painter.setPen(QPen(ui::withOpacity(Qt::white, 0.65), 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(edge);
}

void HomeSheet::mousePressEvent(QMouseEvent* event) {
  if (!draggable_ || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  move_->stop();
  dragging_ = true;
  lastY_ = event->globalPosition().y();
}

void HomeSheet::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const double y = event->globalPosition().y();
  // The previous y minus the new y is positive when the pointer moves up, which is the sign dragBy
  // expects.
  dragBy(lastY_ - y);
  lastY_ = y;
}

void HomeSheet::mouseReleaseEvent(QMouseEvent*) {
  if (!dragging_) return;
  dragging_ = false;
  settle();
}

void HomeSheet::wheelEvent(QWheelEvent* event) {
  if (!draggable_) {
    event->ignore();
    return;
  }
  move_->stop();
  // A notch reports 120, so one notch is 48 pixels. The sign is flipped, so a positive delta
  // scrolls the content back or shrinks the sheet.
  dragBy(-event->angleDelta().y() / 120.0 * kWheelStep);
  // Each notch stores a fresh 180 ms timer handle in place of the last, and settle runs when it
  // fires.
  wheelSettle_ = app::Clock::current().startTimer(kWheelSettle, [this] { settle(); });
}

void HomeSheet::dragBy(double pixels) {
  if (area_.height() <= 0) return;
  const double h = area_.height();
  if (pixels > 0) {
    // Example: with a height of 800, an extent of 0.80 and a 100-pixel drag up, 64 pixels take the
    // sheet to 0.88 and the other 36 scroll the content.
    const double grow = std::min(pixels, (kMaximum - extent_) * h);
    setExtent(extent_ + grow / h);
    const double rest = pixels - grow;
    if (rest > 0) {
      offset_ += static_cast<int>(std::round(rest));
      placeContent();
    }
  } else if (pixels < 0) {
    double back = -pixels;
    // Going down, the content unscrolls first. With offset_ at 20 and a 50-pixel drag down, 20
    // pixels unscroll and 30 lower the sheet.
    const int scrolled = std::min(offset_, static_cast<int>(std::round(back)));
    if (scrolled > 0) {
      offset_ -= scrolled;
      placeContent();
      back -= scrolled;
    }
    if (back > 0) setExtent(extent_ - back / h);
  }
}

double HomeSheet::nearestSnap() const {
  std::vector<double> sizes{minimum_, kMaximum};
  if (snapSizes_) sizes.insert(sizes.end(), snapSizes_->begin(), snapSizes_->end());
  double best = sizes.front();
  for (double size : sizes) {
    // The comparison is strict, so on a tie the earlier size wins, and the minimum beats an
    // equally near size.
    if (std::abs(size - extent_) < std::abs(best - extent_)) best = size;
  }
  return best;
}

void HomeSheet::settle() {
  wheelSettle_.reset();
  const double snap = nearestSnap();
  if (std::abs(snap - extent_) > 1e-9) animateTo(snap);
}

}  // namespace quenvex::screens
