#pragma once
// The introduction's four animated heroes, painted from a few building blocks
// (glow, ring, orb, chip, tile, node, shield, browser window, tunnel row).
// Every hero is a function of the phase t (0..1 over the 8 s clock) and of the
// box it fills; at t = 0 it stands in its resting pose.
#include <QColor>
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

// One hero, redrawn on every tick of the shared illustration clock; the
// widget is kHeroHeight + kShadowRoom high.
class IntroIllustration : public QWidget {
  Q_OBJECT
 public:
  IntroIllustration(Hero hero, const ui::Animation* clock, QWidget* parent = nullptr);
  Hero hero() const { return hero_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Hero hero_;
  const ui::Animation* clock_;
};

}  // namespace quenvex::screens::intro
