#pragma once
// The introduction's four animated heroes, painted from a few building blocks
// (glow, ring, orb, chip, tile, node, shield, browser window, tunnel row).
// Every hero is a function of the phase t (0..1 over the 8 s clock) and of the
// box it fills; at t = 0 it stands in its resting pose.
#include <optional>
#include <vector>

#include <QColor>
#include <QPixmap>
#include <QRegion>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include "screens/dark_look.h"

namespace quenvex::ui {
class Animation;
}

namespace quenvex::screens::intro {

enum class Hero { Agent, Skills, Secure, Browser };

// Colours of the introduction.
namespace colors {
inline constexpr quint32 background = dark_look::background;
inline constexpr quint32 accent = dark_look::accent;
inline constexpr quint32 grey = dark_look::muted;
inline constexpr quint32 panel = 0xFF121829;
inline constexpr quint32 violet = 0xFF7C4DFF;
inline constexpr quint32 light = 0xFF6EA0FF;
inline constexpr quint32 deep = dark_look::accentDeep;
// Thin borders: the accent at 18 %.
QColor line();
}  // namespace colors

inline constexpr double kHeroHeight = 220;
// Under its 220 px the illustration widget keeps this much room for shadows
// to fall into, as a picture drawn outside its box does; the slide takes it
// from the gap below.
inline constexpr double kShadowRoom = 28;

// Building blocks; boxes in the painter's coordinates. `rightToLeft` mirrors
// the rows inside a block (as the toolkit lays rows out), never the picture.
void paintGlow(QPainter& painter, const QRectF& box, QColor colour, double opacity);
void paintRing(QPainter& painter, QPointF centre, double size, double opacity, double angle);
void paintOrb(QPainter& painter, QPointF centre, double scale);
QSizeF chipSize(const QString& text, bool avatar);
void paintChip(QPainter& painter, const QRectF& box, const QString& text, bool avatar, bool rightToLeft);
void paintTile(QPainter& painter, const QRectF& box, char32_t icon, bool highlighted);
void paintNode(QPainter& painter, const QRectF& box, char32_t icon);
void paintShield(QPainter& painter, const QRectF& box);
QSizeF browserSize();
void paintBrowser(QPainter& painter, const QRectF& box, bool rightToLeft);
// The tunnel row centred in `row`, its wave at phase t.
void paintTunnel(QPainter& painter, const QRectF& row, double t, bool rightToLeft);

// A whole hero in `box` (full width, 220 high) at phase t.
void paintHero(QPainter& painter, Hero hero, const QRectF& box, double t, bool rightToLeft);

// A hero in layers, bottom to top: the still parts under the moving ones, the
// parts that change at every tick (dots), the floating part at rest (moved by
// its motion), the still parts over it.
struct HeroMotion {
  double lift = 0;   // down, in pixels
  double scale = 1;  // about the box's centre
  friend bool operator==(const HeroMotion&, const HeroMotion&) = default;
};
void paintHeroUnder(QPainter& painter, Hero hero, const QRectF& box, bool rightToLeft);
void paintHeroMoving(QPainter& painter, Hero hero, const QRectF& box, double t, bool rightToLeft);
void paintHeroSprite(QPainter& painter, Hero hero, const QRectF& box, bool rightToLeft);
void paintHeroOver(QPainter& painter, Hero hero, const QRectF& box, bool rightToLeft);
HeroMotion heroMotion(Hero hero, double t);
// The motion placed on whole device pixels at `ratio`.
HeroMotion heroMotionOnPixels(Hero hero, double t, double ratio);
// The parts painted anew at every tick, at phase t (the dots).
std::vector<QRectF> heroLiveParts(Hero hero, const QRectF& box, double t);
// What the floating part covers at rest, its shadow included (empty: none).
QRectF heroSpriteBounds(Hero hero, const QRectF& box);
// All that can change while the clock runs.
QRectF heroMovingArea(Hero hero, const QRectF& box);

// One hero on the shared illustration clock; the widget is kHeroHeight +
// kShadowRoom high and opaque (it paints the introduction's page colour).
// Its still parts are painted once into layers, and a tick repaints only the
// moving area, and only when the picture changes.
class IntroIllustration : public QWidget {
  Q_OBJECT
 public:
  IntroIllustration(Hero hero, const ui::Animation* clock, QWidget* parent = nullptr);
  Hero hero() const { return hero_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void clockMoved();
  double phase() const;
  QRectF heroBox() const;
  void buildLayers();
  void dropLayers();
  void poseSprite(const HeroMotion& motion);

  Hero hero_;
  const ui::Animation* clock_;
  QPixmap under_;
  QPixmap sprite_;
  QPixmap over_;
  QRect spriteAt_;
  // The floating part in the pose on screen, scaled once a device-pixel step
  // rather than resampled in every repaint.
  QPixmap posed_;
  QPointF posedAt_;
  std::optional<HeroMotion> posedFor_;
  double shownPhase_;  // the phase of the picture on screen
  QRegion liveShown_;  // where its dots are
  std::optional<HeroMotion> spriteShown_;
};

}  // namespace quenvex::screens::intro
