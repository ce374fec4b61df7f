#pragma once
// The golden gift in the home header that opens the referral sheet. Every
// 4 s it hops: still for 3.4 s, then up 8 px while growing and tilting, and
// back down with a bounce and a wobble. Still when the desktop asks for
// reduced motion. Optionally captioned underneath.
#include <QPixmap>
#include <QTransform>
#include <QWidget>

#include "ui/focus_ring.h"

namespace quenvex::ui {
class Animation;
class PeriodicTimer;
}  // namespace quenvex::ui

namespace quenvex::screens {

class ReferralGiftButton : public QWidget, public ui::FocusArea {
  Q_OBJECT
 public:
  explicit ReferralGiftButton(bool showLabel, QWidget* parent = nullptr);

  void setShowLabel(bool showLabel);
  bool showLabel() const { return showLabel_; }

  // The pose at a point of the 4 s cycle (0..1).
  struct Pose {
    double offsetY = 0;
    double scale = 1;
    double rotationDegrees = 0;
  };
  static Pose poseAt(double cycle);
  Pose pose() const;

  // Room around the gift for its shadow and hop; the size hint includes it
  // and whoever places the button lets it overlap its neighbours.
  static constexpr int kPad = 14;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The gift and its caption, without the room for the hop.
  QRectF focusArea() const override;
  double focusRadius() const override;

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString caption() const;
  void startHop();
  void hopMoved();
  // The gift's picture (the circle with room for its shadow) at rest, and
  // the hop's move, turn and growth about its centre.
  QRectF pictureRect() const;
  QTransform hopTransform(const Pose& pose) const;

  bool showLabel_;
  bool pressed_ = false;
  // Only the last 0.6 s of the cycle move: the hop runs then and nothing
  // ticks while the gift sits still.
  ui::Animation* hop_;
  ui::PeriodicTimer* cycle_;
  QPixmap gift_;
  QRect hopShown_;  // where the last hop frame drew the picture
};

}  // namespace quenvex::screens
