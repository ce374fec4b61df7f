#include "ui/responsive_center.h"

#include <algorithm>

#include <QEvent>

namespace quenvex::ui {

ResponsiveCenter::ResponsiveCenter(int maxWidth, QWidget* child, QWidget* parent)
    : QWidget(parent), maxWidth_(maxWidth), child_(child) {
  child->setParent(this);
  child->installEventFilter(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  placeChild();
}

QSize ResponsiveCenter::sizeHint() const {
  if (!child_) return {0, 0};
  const QSize hint = child_->sizeHint();
  return {std::min(hint.width(), maxWidth_), hint.height()};
}

QSize ResponsiveCenter::minimumSizeHint() const {
  if (!child_) return {0, 0};
  const QSize hint = child_->minimumSizeHint();
  return {std::min(hint.width(), maxWidth_), hint.height()};
}

void ResponsiveCenter::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChild();
}

bool ResponsiveCenter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_ && event->type() == QEvent::LayoutRequest) placeChild();
  return QWidget::eventFilter(watched, event);
}

void ResponsiveCenter::placeChild() {
  if (!child_) return;
  const QSize available = size();
  const QSizePolicy policy = child_->sizePolicy();
  const int widthCap = std::min(available.width(), maxWidth_);
  const bool growsWide = policy.expandingDirections() & Qt::Horizontal;
  const int width = growsWide ? widthCap : std::min(child_->sizeHint().width(), widthCap);
  const bool growsTall = policy.expandingDirections() & Qt::Vertical;
  const int preferredHeight = child_->hasHeightForWidth() ? child_->heightForWidth(width) : child_->sizeHint().height();
  const int height = growsTall ? available.height() : std::min(preferredHeight, available.height());
  child_->setGeometry((available.width() - width) / 2, (available.height() - height) / 2, width, height);
}

}  // namespace quenvex::ui
