#include "ui/spinner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "ui/animation.h"

namespace quenvex::ui {

namespace {

// The arc's head and tail each take half of a 1333 ms stroke cycle; the
// whole turns once per 2222 ms. One animation spans both cycles whole.
constexpr qint64 kStrokeCycleMs = 1333;
constexpr qint64 kRotationCycleMs = 2222;
constexpr qint64 kCycleMs = kStrokeCycleMs * kRotationCycleMs;

constexpr double kPi = std::numbers::pi;
constexpr double kMinimumSweep = 0.001;

const QEasingCurve& fastOutSlowIn() {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return c;
  }();
  return curve;
}

double sawTooth(qint64 ms, qint64 cycle) { return static_cast<double>(ms % cycle) / static_cast<double>(cycle); }

// The head runs in the first half of the stroke cycle, the tail in the second.
double headAt(double phase) { return phase < 0.5 ? fastOutSlowIn().valueForProgress(phase / 0.5) : 1.0; }
double tailAt(double phase) { return phase < 0.5 ? 0.0 : fastOutSlowIn().valueForProgress((phase - 0.5) / 0.5); }

double toDegrees(double radians) { return radians * 180.0 / kPi; }

}  // namespace

Spinner::Spinner(double diameter, double stroke, QColor color, QWidget* parent)
    : QWidget(parent),
      diameter_(diameter),
      stroke_(stroke),
      color_(std::move(color)),
      animation_(new Animation(std::chrono::milliseconds(kCycleMs), QEasingCurve::Linear, this)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(animation_, &Animation::changed, this, qOverload<>(&QWidget::update));
}

void Spinner::setColor(QColor color) {
  color_ = std::move(color);
  update();
}

QSize Spinner::sizeHint() const {
  const int side = static_cast<int>(std::ceil(diameter_));
  return {side, side};
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!animation_->isRunning()) animation_->repeat();
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  animation_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
  const auto ms = static_cast<qint64>(animation_->progress() * static_cast<double>(kCycleMs));
  const double phase = sawTooth(ms, kStrokeCycleMs);
  const double head = headAt(phase);
  const double tail = tailAt(phase);
  // Angles clockwise from twelve o'clock.
  const double start = -kPi / 2 + tail * 1.5 * kPi + sawTooth(ms, kRotationCycleMs) * 2 * kPi + phase * 0.5 * kPi;
  const double sweep = std::max(head * 1.5 * kPi - tail * 1.5 * kPi, kMinimumSweep);

  const double side = std::min({diameter_, static_cast<double>(width()), static_cast<double>(height())});
  QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
  circle.adjust(stroke_ / 2, stroke_ / 2, -stroke_ / 2, -stroke_ / 2);
  // Qt measures angles counter-clockwise.
  QPainterPath arc;
  arc.arcMoveTo(circle, -toDegrees(start));
  arc.arcTo(circle, -toDegrees(start), -toDegrees(sweep));

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color_, stroke_, Qt::SolidLine, Qt::SquareCap));
  painter.drawPath(arc);
}

}  // namespace quenvex::ui
