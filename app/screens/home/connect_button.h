#pragma once
// The large round button that turns the VPN on and off: a glowing ring, a
// tinted disc and a white core with the shield. While a connect or
// disconnect is pending it breathes with the home screen's pulse. It reports
// every tap inside its circle; the home screen decides what a tap does.
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "services/vpn_platform.h"
#include "ui/focus_ring.h"

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens {

// The focus ring goes round the circle, not the glow's room around it.
class ConnectButton : public QWidget, public ui::FocusArea {
  Q_OBJECT
 public:
  explicit ConnectButton(QWidget* parent = nullptr);

  void setState(app::VpnConnectionState state);
  // 0..1 through the pulse's curve; the button is scaled 0.85..1.0 by it.
  void setPulse(ui::Animation* pulse);
  void setDiameter(double diameter);

  app::VpnConnectionState state() const { return state_; }
  double diameter() const { return diameter_; }
  // The scale it is drawn at now (1 unless busy).
  double currentScale() const;
  // How far the glow reaches outside the circle; the widget is this much
  // larger than the circle on every side.
  double glowMargin() const;
  // The circle, in the widget's coordinates.
  QRectF circle() const;
  QRectF focusArea() const override { return circle(); }
  double focusRadius() const override { return diameter_ / 2; }

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool busy() const;
  bool inCircle(const QPointF& point) const;
  void resize();
  void paintStill(QPainter& painter) const;

  app::VpnConnectionState state_ = app::VpnConnectionState::disconnected;
  QPointer<ui::Animation> pulse_;
  QMetaObject::Connection pulseConnection_;
  double diameter_ = 220;
  bool pressed_ = false;
  QPixmap picture_;
  QElapsedTimer sinceFrame_;
  QString pictureKey_;
};

}  // namespace quenvex::screens
