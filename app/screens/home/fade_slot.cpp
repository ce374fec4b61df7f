/*
 * Holds one child and fades it in or out over 400 ms, linearly. Meanwhile the slot's reported
 * height moves between hiddenHeight_ and the child's height. setShown either jumps to the end or
 * runs the animation. Each tick calls step(), which sets the opacity and calls updateGeometry so
 * the parent layout asks heightForWidth again. When the animation finishes, the opacity effect is
 * dropped and the child's final visibility is set. The child is always laid out at full height
 * from the top, so a shorter slot clips it.
 */
#include "screens/home/fade_slot.h"

#include <cmath>

#include <QEvent>
#include <QGraphicsOpacityEffect>

#include "ui/animation.h"

namespace quenvex::screens {

FadeSlot::FadeSlot(QWidget* child, int hiddenHeight, QWidget* parent)
    : QWidget(parent),
      child_(child),
      hiddenHeight_(hiddenHeight),
      fade_(new ui::Animation(std::chrono::milliseconds(400), QEasingCurve::Linear, this)) {
  child_->setParent(this);
  child_->hide();
  child_->installEventFilter(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(fade_, &ui::Animation::changed, this, &FadeSlot::step);
  connect(fade_, &ui::Animation::finished, this, [this] {
    // Installing nullptr makes Qt delete the effect; the QPointer then reads null, so the next
    // fade builds a new one.
    if (opacity_) child_->setGraphicsEffect(nullptr);
    child_->setVisible(shown_);
  });
}

void FadeSlot::setShown(bool shown, bool animate) {
  // Does nothing when the target state is unchanged and a fade toward it is already running or its
  // progress already sits at that end, e.g. shown with progress 1.
  if (shown_ == shown && (fade_->isRunning() || fade_->progress() == (shown ? 1.0 : 0.0))) return;
  shown_ = shown;
  if (!animate) {
    fade_->setProgress(shown ? 1 : 0);
    if (opacity_) child_->setGraphicsEffect(nullptr);
    child_->setVisible(shown);
    return;
  }
  if (!opacity_) {
    opacity_ = new QGraphicsOpacityEffect;
    child_->setGraphicsEffect(opacity_);
  }
  child_->show();
  shown ? fade_->forward() : fade_->reverse();
}

void FadeSlot::step() {
  if (opacity_) opacity_->setOpacity(fade_->value());
  updateGeometry();
}

int FadeSlot::childHeight(int width) const {
  return child_->hasHeightForWidth() ? child_->heightForWidth(width) : child_->sizeHint().height();
}

int FadeSlot::heightForWidth(int width) const {
  const double t = fade_->value();
  // Linear blend: with hiddenHeight_ 0, a child 120 high and t 0.5, the height is round(0 + 120 ×
  // 0.5) = 60.
  return static_cast<int>(std::round(hiddenHeight_ + (childHeight(width) - hiddenHeight_) * t));
}

// Before the first resize the width is 0, so the height is measured at 400.
QSize FadeSlot::sizeHint() const { return QSize(child_->sizeHint().width(), heightForWidth(width() > 0 ? width() : 400)); }

void FadeSlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  child_->setGeometry(0, 0, width(), childHeight(width()));
}

bool FadeSlot::eventFilter(QObject* watched, QEvent* event) {
  // When the child asks for a new layout, it is resized to the height for the current width and
  // the slot's own height is re-reported.
  if (watched == child_ && event->type() == QEvent::LayoutRequest) {
    child_->setGeometry(0, 0, width(), childHeight(width()));
    updateGeometry();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quenvex::screens
