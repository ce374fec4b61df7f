#include "screens/home/connect_button.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "ui/animation.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {
namespace {

ui::BoxShadow connectGlowShadow(QColor glow) { return ui::BoxShadow{glow, QPointF(0, 0), 40, 10}; }
const ui::BoxShadow& connectCoreShadow() {
  static const ui::BoxShadow shadow{ui::argb(0x1F000000), QPointF(0, 4), 16, 0};
  return shadow;
}

QRectF centredSquare(QPointF centre, double side) {
  return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

}  // namespace

ConnectButton::ConnectButton(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("home_connect_button"));
  setCursor(Qt::PointingHandCursor);
  // Return, Enter and Space tap it, once a physical press, as every target of the kit.
  ui::acceptKeyboardTaps(this, [this] { emit tapped(); });
  resize();
}

void ConnectButton::setState(app::VpnConnectionState state) {
  if (state_ == state) return;
  state_ = state;
  update();
}

void ConnectButton::setPulse(ui::Animation* pulse) {
  disconnect(pulseConnection_);
  pulse_ = pulse;
  // Repaints follow the pulse only while it shows, at most 30 a second: a
  // slow breath loses nothing and the frames cost half.
  if (pulse) pulseConnection_ = connect(pulse, &ui::Animation::changed, this, [this] {
      if (!busy()) return;
      if (sinceFrame_.isValid() && sinceFrame_.elapsed() < 30) return;
      sinceFrame_.restart();
      update();
    });
}

void ConnectButton::setDiameter(double diameter) {
  if (diameter_ == diameter) return;
  diameter_ = diameter;
  resize();
  ui::focusAreaChanged(this);
  update();
}

bool ConnectButton::busy() const {
  return state_ == app::VpnConnectionState::connecting || state_ == app::VpnConnectionState::disconnecting;
}

double ConnectButton::currentScale() const {
  if (!busy() || !pulse_) return 1.0;
  return 0.85 + 0.15 * pulse_->value();
}

double ConnectButton::glowMargin() const {
  const QMarginsF extent = ui::shadowExtent(connectGlowShadow(Qt::white));
  return std::ceil(std::max({extent.left(), extent.top(), extent.right(), extent.bottom()}));
}

QRectF ConnectButton::circle() const { return centredSquare(QRectF(rect()).center(), diameter_); }

void ConnectButton::resize() {
  const int side = static_cast<int>(std::ceil(diameter_ + 2 * glowMargin()));
  setFixedSize(side, side);
}

bool ConnectButton::inCircle(const QPointF& point) const {
  const QPointF d = point - circle().center();
  return std::hypot(d.x(), d.y()) <= diameter_ / 2;
}

void ConnectButton::paintEvent(QPaintEvent*) {
  // The still picture is drawn once per state and size; the pulse only
  // scales it, so a pending toggle costs one image draw a frame.
  const qreal ratio = devicePixelRatioF();
  const QString key = QStringLiteral("%1/%2/%3/%4").arg(static_cast<int>(state_)).arg(diameter_).arg(width()).arg(ratio);
  if (key != pictureKey_) {
    picture_ = QPixmap(size() * ratio);
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    QPainter still(&picture_);
    paintStill(still);
    pictureKey_ = key;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const double scale = currentScale();
  if (scale != 1.0) {
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
  }
  painter.drawPixmap(0, 0, picture_);
}

void ConnectButton::paintStill(QPainter& painter) const {
  const bool connected = state_ == app::VpnConnectionState::connected;
  const QColor glow = connected ? ui::withOpacity(ui::argb(0xFF80FFD4), 0.35) : ui::withOpacity(ui::argb(0xFFB8E8FF), 0.3);
  const QColor middle =
      connected ? ui::withOpacity(ui::argb(0xFFAAF5E0), 0.55) : ui::withOpacity(ui::argb(0xFFD6F0FF), 0.5);
  const QColor icon = connected ? ui::argb(0xFF5AD8A0) : (busy() ? ui::argb(0xFF9090CC) : ui::argb(0xFF8888CC));
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  const QRectF outer = centredSquare(centre, diameter_);
  ui::paintBoxShadow(painter, outer, ui::Corners::all(diameter_ / 2), connectGlowShadow(glow));
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(outer);
  painter.setBrush(middle);
  painter.drawEllipse(centredSquare(centre, diameter_ * 0.795));
  const QRectF core = centredSquare(centre, diameter_ * 0.59);
  ui::paintBoxShadow(painter, core, ui::Corners::all(core.width() / 2), connectCoreShadow());
  painter.setBrush(Qt::white);
  painter.drawEllipse(core);
  ui::paintIcon(painter, core, connected ? ui::icon::shieldRounded : ui::icon::shieldOutlined, diameter_ * 0.29, icon);
}

void ConnectButton::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton && inCircle(event->position());
  if (!pressed_) event->ignore();
}

void ConnectButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = pressed_ && event->button() == Qt::LeftButton && inCircle(event->position());
  pressed_ = false;
  if (tap) emit tapped();
}

}  // namespace quenvex::screens
