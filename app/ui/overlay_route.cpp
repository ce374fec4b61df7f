/*
 * Runs the enter and exit of a sheet or dialog route over a dimming barrier. One Animation drives
 * both ways: each change places the content again and repaints the barrier. A sheet slides up from
 * below its resting rectangle, and a dialog fades in through an opacity effect. close hands the
 * result to the navigator first and then plays the transition backwards; its end calls
 * finishClosing, which removes the route. Tab cycles within the content's tab stops, and Escape or
 * a click on the barrier dismisses the route.
 */
#include "ui/overlay_route.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAbstractSpinBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ui/animation.h"

namespace quenvex::ui {

namespace {

using std::chrono::milliseconds;

// Peak alpha of the barrier's black. The barrier curve scales it from 0 when closed to this value
// when fully open.
constexpr double kBarrierOpacity = 0.54;
constexpr milliseconds kSheetEnter(250);
constexpr milliseconds kSheetExit(200);
constexpr milliseconds kDialogFade(150);

// A Bézier easing from (0,0) to (1,1) with the two given control points, so every curve starts at
// 0 and ends at 1.
QEasingCurve cubic(double x1, double y1, double x2, double y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

// The sheet decelerates in; the exit plays the same curve backwards, so it
// accelerates out (the shape of an ease-in). The barrier eases both ways and
// the dialog's content eases out.
const QEasingCurve& sheetCurve() {
  static const QEasingCurve curve = cubic(0.0, 0.0, 0.2, 1.0);
  return curve;
}
const QEasingCurve& barrierCurve() {
  static const QEasingCurve curve = cubic(0.25, 0.1, 0.25, 1.0);
  return curve;
}
const QEasingCurve& dialogCurve() {
  static const QEasingCurve curve = cubic(0.0, 0.0, 0.58, 1.0);
  return curve;
}

// A graphics effect renders through a pixmap, which breaks text inputs
// (cursor, input method); such content appears without the fade.
bool holdsTextInput(const QWidget* widget) {
  const auto isInput = [](const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
           qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
  };
  if (isInput(widget)) return true;
  const auto children = widget->findChildren<QWidget*>();
  return std::any_of(children.begin(), children.end(), isInput);
}

// The content's widgets that Tab reaches, in focus-chain order.
std::vector<QWidget*> tabStops(QWidget* content) {
  std::vector<QWidget*> stops;
  for (QWidget* w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
    if (content->isAncestorOf(w) && w->isVisibleTo(content) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      stops.push_back(w);
    }
  }
  return stops;
}

}  // namespace

OverlayRoute::OverlayRoute(RouteKind kind, QWidget* content)
    : kind_(kind),
      content_(content),
      transition_(new Animation(kind == RouteKind::Sheet ? kSheetEnter : kDialogFade, QEasingCurve::Linear, this)) {
  setObjectName(kind == RouteKind::Sheet ? QStringLiteral("sheetRoute") : QStringLiteral("dialogRoute"));
  content->setParent(this);
  content->show();
  connect(transition_, &Animation::changed, this, [this] {
    placeContent();
    update();
  });
  connect(transition_, &Animation::finished, this, &OverlayRoute::transitionEnded);
}

void OverlayRoute::open() {
  // Only a dialog fades, and only when it holds no text input and has no graphics effect of its
  // own other than this route's fade.
  fadeAllowed_ = kind_ == RouteKind::Dialog && content_ && !holdsTextInput(content_) &&
                 (!content_->graphicsEffect() || content_->graphicsEffect() == fade_);
  transition_->setDuration(kind_ == RouteKind::Sheet ? kSheetEnter : kDialogFade);
  placeContent();
  transition_->forward();
  // focusContent checks again at that time whether this route is still current and not closing.
  afterFirstFrame(this, [this] { focusContent(); });
}

void OverlayRoute::close(RouteResult result) {
  Navigator* navigator = Navigator::of(this);
  // A second close while closing is ignored, so the first result stands.
  if (!navigator || !navigator->contains(this) || navigator->isClosing(this)) return;
  navigator->beginClosing(this, std::move(result));
  transition_->setDuration(kind_ == RouteKind::Sheet ? kSheetExit : kDialogFade);
  transition_->reverse();
}

// The end of the enter transition also arrives here; only a closing route is removed.
void OverlayRoute::transitionEnded() {
  Navigator* navigator = Navigator::of(this);
  // The navigator gives the focus back to the route under it.
  if (navigator && navigator->isClosing(this)) navigator->finishClosing(this);
}

void OverlayRoute::focusContent() {
  if (!content_) return;
  if (Navigator* navigator = Navigator::of(this);
      navigator && (!navigator->isCurrent(this) || navigator->isClosing(this))) {
    return;  // covered or closing by now: it takes no focus
  }
  QWidget* focus = window()->focusWidget();
  if (focus && (focus == content_ || content_->isAncestorOf(focus))) return;  // the content chose
  // The content has not chosen a focus, so its first tab stop takes it.
  if (const auto stops = tabStops(content_); !stops.empty()) {
    stops.front()->setFocus(Qt::OtherFocusReason);
  } else {
    // Keys (Escape) then reach this route, not the page under it.
    setFocus(Qt::OtherFocusReason);
  }
}

QRect OverlayRoute::restingRect() const {
  const QSize area = size();
  if (kind_ == RouteKind::Sheet) {
    const int width = std::min(area.width(), kSheetMaxWidth);
    // heightForWidth answers -1 when the content has no such rule, so the size hint is the
    // fallback; the result is then held within the content's own limits and the area.
    int height = content_->hasHeightForWidth() ? content_->heightForWidth(width) : -1;
    if (height < 0) height = content_->sizeHint().height();
    height = std::clamp(height, content_->minimumHeight(), content_->maximumHeight());
    height = std::min(height, area.height());
    // The sheet is centred horizontally and rests on the bottom edge: a height of 300 in a
    // 500-pixel-high area puts its top at 200.
    return {(area.width() - width) / 2, area.height() - height, width, height};
  }
  // The dialog's hint is at least its minimum size and at most the area; a height-for-width answer
  // then replaces the height.
  QSize hint = content_->sizeHint().expandedTo(content_->minimumSize()).boundedTo(area);
  if (content_->hasHeightForWidth() && content_->heightForWidth(hint.width()) >= 0) {
    hint.setHeight(std::min(content_->heightForWidth(hint.width()), area.height()));
  }
  return {(area.width() - hint.width()) / 2, (area.height() - hint.height()) / 2, hint.width(), hint.height()};
}

void OverlayRoute::placeContent() {
  if (!content_) return;
  QRect rect = restingRect();
  const double progress = transition_->progress();
  if (kind_ == RouteKind::Sheet) {
    // hidden goes from 1 to 0 as the sheet enters. With a height of 300 and a curve value of 0.75,
    // the sheet sits lround(0.25 * 300) = 75 pixels below its resting place.
    const double hidden = 1.0 - sheetCurve().valueForProgress(progress);
    rect.translate(0, static_cast<int>(std::lround(hidden * rect.height())));
  } else {
    fadeContent(dialogCurve().valueForProgress(progress));
  }
  content_->setGeometry(rect);
}

void OverlayRoute::fadeContent(double opacity) {
  if (!fadeAllowed_ || !content_) return;
  // At full opacity the effect is dropped, so the content paints directly again.
  if (opacity >= 1.0) {
    // No effect at rest: the content paints as usual.
    if (fade_) content_->setGraphicsEffect(nullptr);
    return;
  }
  if (!fade_) {
    fade_ = new QGraphicsOpacityEffect(content_);
    content_->setGraphicsEffect(fade_);
  }
  fade_->setOpacity(opacity);
}

// Any point outside the content counts as the barrier, and every point does once the content is
// gone.
bool OverlayRoute::onBarrier(const QPointF& position) const {
  return !content_ || !content_->geometry().contains(position.toPoint());
}

bool OverlayRoute::event(QEvent* event) {
  // The content asked for another size.
  if (event->type() == QEvent::LayoutRequest) placeContent();
  return QWidget::event(event);
}

void OverlayRoute::paintEvent(QPaintEvent*) {
  // The barrier's alpha follows the transition: at a curve value of 0.5 the black is 0.27.
  const double opacity = kBarrierOpacity * barrierCurve().valueForProgress(transition_->progress());
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity)));
}

void OverlayRoute::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
}

void OverlayRoute::mousePressEvent(QMouseEvent* event) {
  // Presses the content ignored end here too: nothing under the overlay gets them.
  barrierPressed_ = onBarrier(event->position());
  event->accept();
}

void OverlayRoute::mouseReleaseEvent(QMouseEvent* event) {
  const bool dismissed = barrierPressed_ && onBarrier(event->position());
  barrierPressed_ = false;
  event->accept();
  if (dismissed) dismiss();
}

void OverlayRoute::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool OverlayRoute::focusNextPrevChild(bool next) {
  if (!content_) return true;
  const auto stops = tabStops(content_);
  if (stops.empty()) return true;
  // With no stop focused, the index starts at -1 or at count, so the step lands on the first or
  // the last stop.
  const auto current = std::find(stops.begin(), stops.end(), window()->focusWidget());
  const auto count = static_cast<std::ptrdiff_t>(stops.size());
  std::ptrdiff_t index = current == stops.end() ? (next ? -1 : count) : current - stops.begin();
  // The double modulo wraps in both directions: with 3 stops, Tab from index 2 goes to 0 and
  // Shift+Tab from index 0 goes to 2.
  index = ((index + (next ? 1 : -1)) % count + count) % count;
  stops[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  // It always answers true, so Tab never leaves the overlay for the page under it.
  return true;
}

}  // namespace quenvex::ui
