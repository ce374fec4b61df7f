/*
 * Shows a tappable gift badge, with an optional caption, that hops every four seconds unless
 * motion is reduced or the badge is hidden. A periodic timer starts a short animation, poseAt
 * turns its progress into an offset, scale and tilt, and hopTransform applies that pose about the
 * picture's centre. The gift is painted once into a cached pixmap that each frame only transforms,
 * and hopMoved repaints just the area the pixmap covered. A left press and release inside the
 * padding, or the keyboard, emits tapped.
 */
#include "screens/home/referral_gift_button.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTextLayout>
#include <QTransform>

#include "l10n/l10n.h"
#include "screens/home/home_look.h"
#include "ui/animation.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr double kGiftSide = 44;
constexpr double kGiftCaptionGap = 4;
constexpr char32_t kGiftGlyph = 0xF61A;
constexpr std::chrono::milliseconds kGiftCycle{4000};
constexpr double kGiftStill = 0.85;  // share of the cycle before the hop

QFont giftCaptionFont() { return ui::textFont(11, 500); }

double giftLerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

ReferralGiftButton::Pose ReferralGiftButton::poseAt(double cycle) {
  static const QEasingCurve easeOutCubic = home_look::cubicCurve(0.215, 0.61, 0.355, 1);
  static const QEasingCurve bounceOut(QEasingCurve::OutBounce);
  static const QEasingCurve easeInOut = home_look::easeInOut();
  Pose pose;
  // From 0 to 0.85 of the cycle, the gift rests in the default pose.
  if (cycle < kGiftStill) return pose;
  if (cycle < 0.95) {
    // The rise runs from 0.85 to 0.95. At cycle 0.90, t is 0.5: the offset and scale ease out
    // toward -8 and 1.05, and the tilt moves linearly to -2.
    const double t = (cycle - kGiftStill) / 0.10;
    pose.offsetY = giftLerp(0, -8, easeOutCubic.valueForProgress(t));
    pose.scale = giftLerp(1.0, 1.05, easeOutCubic.valueForProgress(t));
    pose.rotationDegrees = giftLerp(0, -4, t);
    return pose;
  }
  // The fall runs from 0.95 to 1. The offset bounces back to 0 while the tilt swings from -4 to 4
  // and then back to 0. The min holds t at 1.
  const double t = std::min(1.0, (cycle - 0.95) / 0.05);
  pose.offsetY = giftLerp(-8, 0, bounceOut.valueForProgress(t));
  pose.scale = giftLerp(1.05, 1.0, easeInOut.valueForProgress(t));
  pose.rotationDegrees = t < 0.5 ? giftLerp(-4, 4, t * 2) : giftLerp(4, 0, (t - 0.5) * 2);
  return pose;
}

ReferralGiftButton::ReferralGiftButton(bool showLabel, QWidget* parent)
    : QWidget(parent),
      showLabel_(showLabel),
      hop_(new ui::Animation(std::chrono::milliseconds(kGiftCycle.count() * 15 / 100), QEasingCurve::Linear, this)),
      cycle_(new ui::PeriodicTimer(kGiftCycle, [this] { startHop(); }, this)) {
  setObjectName(QStringLiteral("referral_gift_button"));
  setCursor(Qt::PointingHandCursor);
  ui::acceptKeyboardTaps(this, [this] { emit tapped(); });
  // Progress 1 maps to cycle 1, the rest pose, so the gift stays still until the first hop.
  hop_->setProgress(1);
  connect(hop_, &ui::Animation::changed, this, &ReferralGiftButton::hopMoved);
}

QRectF ReferralGiftButton::focusArea() const { return QRectF(rect()).adjusted(kPad, kPad, -kPad, -kPad); }

double ReferralGiftButton::focusRadius() const { return showLabel_ ? 12 : kGiftSide / 2; }

QRectF ReferralGiftButton::pictureRect() const {
  const QRectF inner = QRectF(rect()).adjusted(kPad, kPad, -kPad, -kPad);
  const double side = kGiftSide + 2 * kPad;
  // The picture is a square the size of the gift plus padding, centred across the width, with its
  // top at the widget's top.
  return QRectF(inner.center().x() - side / 2, inner.top() - kPad, side, side);
}

QTransform ReferralGiftButton::hopTransform(const Pose& pose) const {
  const QPointF centre = pictureRect().center();
  QTransform hop;
  // The transform moves to the raised centre, turns and scales there, then moves back, so the
  // picture turns and grows about its own centre.
  hop.translate(centre.x(), centre.y() + pose.offsetY);
  hop.rotate(pose.rotationDegrees);
  hop.scale(pose.scale, pose.scale);
  hop.translate(-centre.x(), -centre.y());
  return hop;
}

// A hop frame repaints where the picture was and is, not the caption nor the
// header's other parts under the button's padding.
void ReferralGiftButton::hopMoved() {
  // The transformed bounds are widened by a pixel each way and joined with the previous frame's
  // bounds, so the old position is cleared too.
  const QRect now = hopTransform(pose()).mapRect(pictureRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
  update(hopShown_.isNull() ? now : hopShown_.united(now));
  hopShown_ = now;
}

void ReferralGiftButton::startHop() {
  // A skipped hop is not queued; the gift waits for the next tick.
  if (ui::Environment::instance().reducedMotion() || !isVisible()) return;
  hop_->setProgress(0);
  hop_->forward();
}

ReferralGiftButton::Pose ReferralGiftButton::pose() const {
  if (ui::Environment::instance().reducedMotion()) return Pose{};
  // The animation's 0..1 covers only the moving part of the cycle, 0.85..1.
  return poseAt(kGiftStill + (1 - kGiftStill) * hop_->value());
}

void ReferralGiftButton::setShowLabel(bool showLabel) {
  if (showLabel_ == showLabel) return;
  showLabel_ = showLabel;
  updateGeometry();
  update();
}

QString ReferralGiftButton::caption() const { return l10n(this)->referralFreePremium(); }

QSize ReferralGiftButton::sizeHint() const {
  if (!showLabel_) return QSize(static_cast<int>(kGiftSide) + 2 * kPad, static_cast<int>(kGiftSide) + 2 * kPad);
  const QFont font = ui::fontForText(giftCaptionFont(), caption());
  const QFontMetricsF metrics(font);
  // Measured as it is drawn (shaped, with its fallback faces).
  QTextLayout line(caption(), font);
  line.beginLayout();
  QTextLine measured = line.createLine();
  line.endLayout();
  const double textWidth = measured.isValid() ? measured.naturalTextWidth() : metrics.horizontalAdvance(caption());
  // The button is at least as wide as the gift; a caption wider than 40 pixels widens it.
  const double width = std::max(kGiftSide, textWidth + 4);
  return QSize(static_cast<int>(std::ceil(width)) + 2 * kPad,
               static_cast<int>(std::ceil(kGiftSide + kGiftCaptionGap + metrics.height())) + 2 * kPad);
}

void ReferralGiftButton::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF inner = QRectF(rect()).adjusted(kPad, kPad, -kPad, -kPad);
  if (showLabel_) {
    const QRectF box(inner.left(), inner.top() + kGiftSide + kGiftCaptionGap, inner.width(),
                     inner.height() - kGiftSide - kGiftCaptionGap);
    // Hop frames repaint only the picture's area, so the caption is skipped unless the dirty
    // rectangle reaches it.
    if (event->rect().intersects(box.toAlignedRect())) {
      painter.setFont(ui::fontForText(giftCaptionFont(), caption()));
      painter.setPen(ui::withOpacity(Qt::white, 0.85));
      ui::drawTextIn(painter, box, Qt::AlignHCenter | Qt::AlignVCenter, caption(), layoutDirection());
    }
  }
  // The gift is drawn once into a picture that the hop only moves, turns and scales.
  const qreal ratio = devicePixelRatioF();
  const int side = static_cast<int>(kGiftSide) + 2 * kPad;
  // The pixmap is rebuilt only on the first paint or when the device pixel ratio changes.
  if (gift_.isNull() || gift_.devicePixelRatio() != ratio) {
    gift_ = QPixmap(QSize(side, side) * ratio);
    gift_.setDevicePixelRatio(ratio);
    gift_.fill(Qt::transparent);
    QPainter still(&gift_);
    still.setRenderHint(QPainter::Antialiasing);
    const QRectF box(kPad, kPad, kGiftSide, kGiftSide);
    ui::paintBoxShadow(still, box, ui::Corners::all(kGiftSide / 2),
                       ui::BoxShadow{ui::withOpacity(ui::argb(home_look::giftTop), 0.35), QPointF(0, 6), 14, 0});
    ui::paintBox(still, box, ui::Corners::all(kGiftSide / 2),
                 ui::gradientBrush(ui::Gradient{ui::argb(home_look::giftTop), ui::argb(home_look::giftBottom), {0, 0}, {0, 1}}, box),
                 ui::Border{ui::withOpacity(Qt::white, 0.4), 1.5});
    ui::paintIcon(still, box, kGiftGlyph, 22, ui::argb(home_look::giftInk));
  }
  // Sampled smoothly, its outline not antialiased: the picture's edge is its
  // transparent padding, and an aliased outline is one span a line, which the
  // raster engine fills on this thread instead of waking its thread pool.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setTransform(hopTransform(pose()));
  painter.drawPixmap(pictureRect().topLeft(), gift_);
}

void ReferralGiftButton::mousePressEvent(QMouseEvent* event) {
  // Presses in the padding are not taken and go on to the parent.
  pressed_ = event->button() == Qt::LeftButton && rect().adjusted(kPad, kPad, -kPad, -kPad).contains(event->position().toPoint());
  if (!pressed_) event->ignore();
}

void ReferralGiftButton::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs both the press and the release inside the padded area.
  const bool tap = pressed_ && rect().adjusted(kPad, kPad, -kPad, -kPad).contains(event->position().toPoint());
  pressed_ = false;
  if (tap) emit tapped();
}

void ReferralGiftButton::changeEvent(QEvent* event) {
  // A new language changes the caption, and with it the size hint and the painted text.
  if (event->type() == QEvent::LanguageChange) {
    updateGeometry();
    update();
  }
  QWidget::changeEvent(event);
}

}  // namespace quenvex::screens
