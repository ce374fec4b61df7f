/*
 * Lays every page out side by side at the pager's full size and shifts them all by a fractional
 * position_, counted in pages. The move animation and a mouse drag both feed setPosition(), which
 * re-places the pages and emits pageChanged whenever the rounded position changes. A release after
 * a real drag goes through settle() to animateToPage(), which tweens from wherever the pages stand
 * to a clamped page index.
 */
#include "screens/intro/intro_pager.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>

#include "ui/animation.h"

namespace quenvex::screens::intro {

namespace {

constexpr std::chrono::milliseconds kMoveDuration(320);
// Past this part of a page a released drag goes on to the next page.
constexpr double kSettleThreshold = 0.2;

// Ease out: cubic (0, 0, 0.58, 1).
QEasingCurve easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

}  // namespace

// Each tick moves the pages from moveFrom_ towards moveTo_ by the eased value, so the pages slow
// down as they arrive.
IntroPager::IntroPager(QWidget* parent) : QWidget(parent), move_(new ui::Animation(kMoveDuration, easeOut(), this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(move_, &ui::Animation::changed, this,
          [this] { setPosition(moveFrom_ + (moveTo_ - moveFrom_) * move_->value()); });
}

void IntroPager::addPage(QWidget* page) {
  page->setParent(this);
  pages_.push_back(page);
  placePages();
}

// The target is clamped: with four pages, 7 becomes 3 and -1 becomes 0. The move restarts from
// progress 0 at the current position, so it can take over mid-drag or mid-move.
void IntroPager::animateToPage(int page) {
  moveFrom_ = position_;
  moveTo_ = std::clamp(page, 0, std::max(0, count() - 1));
  move_->setProgress(0);
  move_->forward();
}

void IntroPager::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placePages();
}

void IntroPager::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) placePages();
}

void IntroPager::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Stopping the move lets a drag pick the pages up exactly where they stand.
  move_->stop();
  drag_ = Drag{event->position().toPoint(), position_, false};
  event->accept();
}

void IntroPager::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_ || width() <= 0) return;
  const int dx = event->position().toPoint().x() - drag_->start.x();
  // Below the platform's drag distance the pages stay put, so a plain click does not nudge them.
  if (!drag_->moving && std::abs(dx) < QApplication::startDragDistance()) return;
  drag_->moving = true;
  // Dragging towards the start edge brings the next page in.
  const double pages = double(dx) / width();
  // Example, left to right: width 400, dx = -100 gives pages = -0.25, so the position goes from 1
  // to 1.25; right to left the same motion goes to 0.75.
  setPosition(clamped(drag_->startPosition + (isRightToLeft() ? pages : -pages)));
}

void IntroPager::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_) return;
  const bool moved = drag_->moving;
  event->accept();
  // A press and release without a drag leaves the position as it is.
  if (moved) settle();
  drag_.reset();
}

// Examples from page 1: released at 1.3 it passes 1.2, so the target is ceil(1.1) = 2; at 1.15 it
// stays on 1; at 0.5 it is below 0.8, so floor(0.7) = 0; a long drag to 2.5 gives ceil(2.3) = 3.
void IntroPager::settle() {
  const double from = std::round(drag_->startPosition);
  int target = static_cast<int>(from);
  if (position_ > from + kSettleThreshold) target = static_cast<int>(std::ceil(position_ - kSettleThreshold));
  if (position_ < from - kSettleThreshold) target = static_cast<int>(std::floor(position_ + kSettleThreshold));
  animateToPage(target);
}

double IntroPager::clamped(double position) const {
  return std::clamp(position, 0.0, double(std::max(0, count() - 1)));
}

void IntroPager::setPosition(double position) {
  position_ = position;
  placePages();
  // Halfway rounds away from zero, so position 0.5 already counts as page 1.
  const int nearest = static_cast<int>(std::lround(position_));
  if (nearest != page_) {
    page_ = nearest;
    emit pageChanged(page_);
  }
}

void IntroPager::placePages() {
  const int w = width();
  for (int index = 0; index < count(); ++index) {
    QWidget* page = pages_[static_cast<std::size_t>(index)];
    const double shift = (index - position_) * w;
    // Right to left the shift is negated, so pages after the current one lie to its left.
    const int x = static_cast<int>(std::lround(isRightToLeft() ? -shift : shift));
    page->setGeometry(x, 0, w, height());
    // Pages wholly out of view are hidden, so their animations draw nothing.
    page->setVisible(std::abs(index - position_) < 1.0);
  }
}

}  // namespace quenvex::screens::intro
