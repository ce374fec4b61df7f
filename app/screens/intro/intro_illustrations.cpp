/*
 * Paints four introduction pictures (Agent, Skills, Secure, Browser) for a phase t in 0..1, and
 * shows one of them in a widget that repaints cheaply. Each picture is split into layers painted
 * in a fixed order: still parts under, parts that change with every tick, a floating part lifted
 * or scaled by heroMotion, and still parts over it; paintHero draws all of them in one pass.
 * IntroIllustration caches the still layers and the resting floating part as pixmaps per size,
 * direction and pixel ratio, repaints on each clock tick only the rectangles that heroLiveParts
 * and heroMovingArea name, and snaps the floating motion to device pixels so most ticks leave it
 * alone.
 */
#include "screens/intro/intro_illustrations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QRadialGradient>
#include <QTransform>

#include "ui/animation.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens::intro {

using ui::argb;
using ui::withOpacity;

// Used as the 1-pixel border of chips, plain tiles, nodes, the browser window and its pill.
QColor colors::line() { return withOpacity(argb(accent), 0.18); }

namespace {

// A whole turn in radians: kTau * t makes each periodic motion complete one cycle as t runs from 0
// to 1.
constexpr double kTau = 2 * std::numbers::pi;

// Icons of the heroes (the toolkit's code points).
constexpr char32_t kOrbIcon = 0xF596;
constexpr char32_t kAvatarIcon = 0xF5CA;
constexpr char32_t kTunnelFromIcon = 0xF019B;
constexpr char32_t kTunnelToIcon = 0xF00C6;
constexpr char32_t kBrowserIcon = 0xF0292;
// Both arrays hold nine entries and paintSkillTiles reads them at the same index, so tile i's icon
// and its highlight go together.
constexpr std::array<char32_t, 9> kSkillTiles{983409, 983636, 63615, 62889, 983450, 62922, 983082, 63024, 63276};
constexpr std::array<bool, 9> kHighlightedTiles{false, true, false, true, false, true, false, false, true};

constexpr double kTileSize = 54;
constexpr double kTileGap = 12;
constexpr double kSkillsBox = 196;
constexpr double kNodeSize = 42;
constexpr double kTunnelGap = 10;
constexpr double kTunnelDot = 9;
constexpr double kTunnelDotGap = 6;
constexpr int kTunnelDots = 5;
constexpr double kBrowserWidth = 210;
constexpr double kTitleBarHeight = 34;
constexpr double kBrowserBodyIcon = 54;

// A function-local static, so the string is built once on first use and then shared by reference.
const QString& browserAddress() {
  static const QString address = QStringLiteral("quenvex.com");
  return address;
}

const QString& browserPill() {
  static const QString text = QStringLiteral("No history \u00B7 No trackers");
  return text;
}

// Mirrors `inner` (a rectangle inside `outer`) across `outer`'s vertical axis.
QRectF mirrored(const QRectF& inner, const QRectF& outer, bool rightToLeft) {
  // Example: with `outer` spanning x 0..100 and `inner` spanning 10..30, the result spans 70..90;
  // its width and vertical position are kept.
  if (!rightToLeft) return inner;
  return {outer.left() + outer.right() - inner.right(), inner.top(), inner.width(), inner.height()};
}

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

void paintText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, QColor colour,
               bool rightToLeft) {
  painter.save();
  painter.setFont(font);
  painter.setPen(colour);
  // The pictures' texts are English in every language: read left to right.
  painter.setLayoutDirection(Qt::LeftToRight);
  // The half-pixel slack keeps text that fits the box up to rounding from being elided.
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width() + 0.5);
  // The text still reads left to right, but it sits against the side the mirrored box is placed
  // on.
  const Qt::Alignment horizontal = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  painter.drawText(box, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), shown);
  painter.restore();
}

// save/restore keeps the empty pen and the brush from leaking into the caller's later drawing.
void paintCircle(QPainter& painter, const QRectF& box, const QBrush& fill) {
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(box);
  painter.restore();
}

QRectF centredSquare(QPointF centre, double size) {
  return {centre.x() - size / 2, centre.y() - size / 2, size, size};
}

// A box of `size` placed inside `area` at the toolkit's alignment (x, y) in -1..1.
QRectF aligned(const QRectF& area, QSizeF size, double x, double y) {
  // -1 puts the box against the left (or top) edge, 0 centres it, and 1 puts it against the right
  // (or bottom); with a spare height of 100, y = -0.28 puts the top 36 below the area's top.
  const double left = area.left() + (area.width() - size.width()) * (1 + x) / 2;
  const double top = area.top() + (area.height() - size.height()) * (1 + y) / 2;
  return {QPointF(left, top), size};
}

QFont chipFont() { return ui::textFont(12, 500); }
QFont addressFont() { return ui::textFont(10); }
QFont browserPillFont() { return ui::textFont(11); }

// 6 of padding above and below one line of the pill's font; browserSize and paintBrowserBody both
// rely on this height.
double browserPillHeight() { return 6 + lineHeight(browserPillFont()) + 6; }

constexpr double kOrbSize = 116;
constexpr double kOuterRing = 206;
constexpr double kOuterRingOpacity = 0.14;
constexpr double kInnerRing = 158;
constexpr double kInnerRingOpacity = 0.28;
constexpr double kRingStroke = 1.5;

void paintRingCircle(QPainter& painter, QPointF centre, double size, double opacity) {
  painter.save();
  // Inset by half the stroke, so the ring's outer edge stays inside the `size` square: for 206,
  // the pen's centre line has a diameter of 204.5.
  const QRectF ring =
      centredSquare(centre, size).adjusted(kRingStroke / 2, kRingStroke / 2, -kRingStroke / 2, -kRingStroke / 2);
  painter.setPen(QPen(withOpacity(argb(colors::accent), opacity), kRingStroke));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(ring);
  painter.restore();
}

// The glowing dot riding on a ring, turned by `angle` from twelve o'clock.
// A round dot and its glow look the same turned or not, so only its centre
// turns: the glow is copied upright, not resampled at an angle at every tick.
void paintRingDot(QPainter& painter, QPointF centre, double size, double angle) {
  // Angle 0 puts the dot straight up, and with y growing downwards, a growing angle turns it
  // clockwise; 3.5 pulls its centre in so the 7-wide dot stays within the ring's square.
  const double reach = size / 2 - 3.5;
  const QRectF dot = centredSquare(centre + QPointF(std::sin(angle), -std::cos(angle)) * reach, 7);
  // A shadow with no offset and no spread, blurred by 10, gives the dot its glow.
  ui::paintBoxShadow(painter, dot, ui::Corners::all(3.5), {withOpacity(argb(colors::accent), 0.8), {0, 0}, 10, 0});
  paintCircle(painter, dot, argb(colors::accent));
}

// Where a dot's glow can reach from the ring's centre.
// The dot (3.5) and its glow (3 sigma of a blur of 10, 19) from its centre.
constexpr double kRingDotReach = 3.5 + 19 + 1;
// For the outer ring: 206 / 2 + 23.5 = 126.5 from the centre.
double ringDotReach(double size) { return size / 2 + kRingDotReach; }

double tunnelRowWidth() {
  // Five 9-wide dots with four gaps of 6 make 69, so the row is 42 + 10 + 69 + 10 + 42 = 173 wide.
  const double dots = kTunnelDots * kTunnelDot + (kTunnelDots - 1) * kTunnelDotGap;
  return kNodeSize + kTunnelGap + dots + kTunnelGap + kNodeSize;
}

QRectF tunnelNodeBox(const QRectF& row, bool first) {
  // The row is centred in `row`: the first node sits at its left end and the second at its right
  // end.
  const double left = row.center().x() - tunnelRowWidth() / 2;
  const double x = first ? left : left + tunnelRowWidth() - kNodeSize;
  return {x, row.center().y() - kNodeSize / 2, kNodeSize, kNodeSize};
}

QRectF tunnelDotBox(const QRectF& row, int index) {
  // Dot 0 starts 52 after the row's left end (one node plus a gap), and each following dot starts
  // 15 further on.
  const double x = row.center().x() - tunnelRowWidth() / 2 + kNodeSize + kTunnelGap + index * (kTunnelDot + kTunnelDotGap);
  return {x, row.center().y() - kTunnelDot / 2, kTunnelDot, kTunnelDot};
}

void paintTunnelNodes(QPainter& painter, const QRectF& row, bool rightToLeft) {
  // The row is symmetric, so right to left only the two nodes trade places.
  paintNode(painter, mirrored(tunnelNodeBox(row, true), row, rightToLeft), kTunnelFromIcon);
  paintNode(painter, mirrored(tunnelNodeBox(row, false), row, rightToLeft), kTunnelToIcon);
}

void paintTunnelDots(QPainter& painter, const QRectF& row, double t, bool rightToLeft) {
  for (int i = 0; i < kTunnelDots; ++i) {
    // A wave runs across the dots twice per cycle.
    const double p = std::fmod(double(i) / kTunnelDots + 2 * t, 1.0);
    const double opacity = 0.2 + 0.8 * (0.5 + 0.5 * std::sin(kTau * p));
    paintCircle(painter, mirrored(tunnelDotBox(row, i), row, rightToLeft), withOpacity(argb(colors::accent), opacity));
  }
}

QRectF secureTunnelRow(const QRectF& box) {
  // The row is one node tall and sits 26 above the bottom of the box.
  return {box.left(), box.bottom() - 26 - kNodeSize, box.width(), kNodeSize};
}

QPointF agentCentre(const QRectF& box) { return box.center(); }

// The rings are circles: turning moves only their dots.
void paintAgentUnder(QPainter& painter, const QRectF& box) {
  // An accent glow at the top left and a smaller violet one at the bottom right.
  paintGlow(painter, QRectF(box.left() + 4, box.top() + 6, 200, 200), argb(colors::accent), 0.45);
  paintGlow(painter, QRectF(box.right() - 4 - 170, box.bottom() - 170, 170, 170), argb(colors::violet), 0.32);
  paintRingCircle(painter, agentCentre(box), kOuterRing, kOuterRingOpacity);
  paintRingCircle(painter, agentCentre(box), kInnerRing, kInnerRingOpacity);
}

void paintAgentMoving(QPainter& painter, const QRectF& box, double t) {
  // In each cycle the outer dot makes one clockwise turn and the inner one 0.7 of a turn in the
  // other direction.
  const double a = kTau * t;
  paintRingDot(painter, agentCentre(box), kOuterRing, a);
  paintRingDot(painter, agentCentre(box), kInnerRing, -0.7 * a);
}

// The orb breathes between 0.96 and 1.04 of its size over one cycle.
double agentOrbScale(double t) { return 1 + 0.04 * std::sin(kTau * t); }

void paintAgentOver(QPainter& painter, const QRectF& box, bool rightToLeft) {
  const QString ask = QStringLiteral("\u201CTrack my orders\u201D");
  const QString answer = QStringLiteral("On it \u2014 checking now\u2026");
  // The question chip, with an avatar, is placed near the top left; the answer chip, without one,
  // near the bottom right; only each chip's contents follow the direction.
  paintChip(painter, QRectF(QPointF(box.left() + 6, box.top() + 20), chipSize(ask, true)), ask, true, rightToLeft);
  const QSizeF answerSize = chipSize(answer, false);
  const QPointF answerAt(box.right() - 2 - answerSize.width(), box.bottom() - 18 - answerSize.height());
  paintChip(painter, QRectF(answerAt, answerSize), answer, false, rightToLeft);
}

void paintSkillTiles(QPainter& painter, const QRectF& tiles, bool rightToLeft) {
  // Three tiles fit a row of the box; each row is centred, rows from the top.
  constexpr int kPerRow = 3;
  for (std::size_t index = 0; index < kSkillTiles.size(); ++index) {
    // For the last row, inRow counts the tiles actually left, so a short row is still centred;
    // with nine tiles every row holds three.
    const int row = static_cast<int>(index) / kPerRow;
    const int column = static_cast<int>(index) % kPerRow;
    const int inRow = std::min<int>(kPerRow, static_cast<int>(kSkillTiles.size()) - row * kPerRow);
    // A full row is 3 * 54 + 2 * 12 = 186 wide, so in the 196 box it starts 5 from the left.
    const double rowWidth = inRow * kTileSize + (inRow - 1) * kTileGap;
    const double left = tiles.left() + (tiles.width() - rowWidth) / 2 + column * (kTileSize + kTileGap);
    const QRectF tile(left, tiles.top() + row * (kTileSize + kTileGap), kTileSize, kTileSize);
    paintTile(painter, mirrored(tile, tiles, rightToLeft), kSkillTiles[index], kHighlightedTiles[index]);
  }
}

void paintSkillsUnder(QPainter& painter, const QRectF& box) {
  paintGlow(painter, QRectF(box.left() + 4, box.top() + 6, 190, 190), argb(colors::accent), 0.4);
  paintGlow(painter, QRectF(box.right() - 4 - 160, box.bottom() - 160, 160, 160), argb(colors::violet), 0.3);
}

// The tilted tiles at rest; they float up and down by `lift`.
void paintSkillsSprite(QPainter& painter, const QRectF& box, bool rightToLeft) {
  painter.save();
  // Turned by -8 degrees about the box's centre; the tiles are laid out in a 196 square around the
  // origin.
  painter.translate(box.center());
  painter.rotate(-8);
  paintSkillTiles(painter, centredSquare({0, 0}, kSkillsBox), rightToLeft);
  painter.restore();
}

// Lifts range over -6..6 in one cycle; heroMovingArea widens the Skills area by this 6.
double skillsLift(double t) { return 6 * std::sin(kTau * t); }

void paintSecureUnder(QPainter& painter, const QRectF& box, bool rightToLeft) {
  paintGlow(painter, QRectF(box.center().x() - 100, box.top() + 2, 200, 200), argb(colors::accent), 0.42);
  // The shield area is 120 by 132, centred across and placed above the middle of the box; the
  // tunnel row is painted below it.
  paintShield(painter, aligned(box, QSizeF(120, 132), 0, -0.28));
  paintTunnelNodes(painter, secureTunnelRow(box), rightToLeft);
}

void paintBrowserUnder(QPainter& painter, const QRectF& box) {
  paintGlow(painter, QRectF(box.center().x() - 95, box.top() + 8, 190, 190), argb(colors::accent), 0.4);
  paintGlow(painter, QRectF(box.right() - 6 - 150, box.bottom() - 6 - 150, 150, 150), argb(colors::violet), 0.3);
}

void paintBrowserSprite(QPainter& painter, const QRectF& box, bool rightToLeft) {
  paintBrowser(painter, aligned(box, browserSize(), 0, 0), rightToLeft);
}

// Lifts range over -5..5; heroMovingArea widens the Browser area by this 5.
double browserLift(double t) { return 5 * std::sin(kTau * t); }

void paintTitleBar(QPainter& painter, const QRectF& bar, bool rightToLeft) {
  // Corners of 15 fit the window's corners of 16 once the 1-pixel border is inset.
  ui::paintBox(painter, bar, ui::Corners::top(15), argb(0xFF0E1424));
  const QRectF row = bar.adjusted(12, 0, -12, 0);
  double x = row.left();
  for (int dot = 0; dot < 3; ++dot) {
    const QRectF circle(x, row.center().y() - 4.5, 9, 9);
    paintCircle(painter, mirrored(circle, row, rightToLeft), argb(0xFF2A3354));
    x += 9 + 6;
  }
  // Three circles of 9 with gaps of 6 leave x 45 past the start; taking back the last gap and
  // adding 10 leaves a gap of 10 before the pill.
  x += 10 - 6;
  // The address pill fills the rest of the row and is 18 tall.
  const QRectF pill(x, row.center().y() - 9, row.right() - x, 18);
  const QRectF shownPill = mirrored(pill, row, rightToLeft);
  ui::paintBox(painter, shownPill, ui::Corners::all(9), argb(0xFF1A2238));
  const QRectF inside = shownPill.adjusted(8, 0, -8, 0);
  const QRectF lock(inside.left(), inside.center().y() - 5, 10, 10);
  ui::paintIcon(painter, mirrored(lock, inside, rightToLeft), ui::icon::lockRounded, 10, argb(colors::grey));
  // The lock is 10 wide, so starting the address 15 in leaves a gap of 5.
  const QRectF address(inside.left() + 15, inside.top(), inside.width() - 15, inside.height());
  paintText(painter, mirrored(address, inside, rightToLeft), browserAddress(), addressFont(), argb(colors::grey),
            rightToLeft);
}

void paintBrowserBody(QPainter& painter, const QRectF& body) {
  const double centreX = body.center().x();
  const QRectF icon(centreX - kBrowserBodyIcon / 2, body.top() + 28, kBrowserBodyIcon, kBrowserBodyIcon);
  ui::paintIcon(painter, icon, kBrowserIcon, kBrowserBodyIcon, Qt::white);
  const QFont font = browserPillFont();
  // The pill is as wide as its text plus 12 on each side and is centred under the icon.
  const double width = 12 + QFontMetricsF(font).horizontalAdvance(browserPill()) + 12;
  const QRectF pill(centreX - width / 2, icon.bottom() + 18, width, browserPillHeight());
  ui::paintBox(painter, pill, ui::Corners::all(20), withOpacity(argb(colors::accent), 0.16),
               ui::Border{colors::line(), 1});
  painter.save();
  painter.setFont(font);
  painter.setPen(argb(colors::light));
  // Centred text needs no mirroring, so this is drawn directly, without paintText.
  painter.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, browserPill());
  painter.restore();
}

}  // namespace

void paintGlow(QPainter& painter, const QRectF& box, QColor colour, double opacity) {
  // The gradient's radius is half the box's width, fading from `opacity` at the centre to
  // transparent at the edge.
  QRadialGradient gradient(box.center(), box.width() / 2);
  gradient.setColorAt(0, withOpacity(colour, opacity));
  gradient.setColorAt(1, withOpacity(colour, 0));
  paintCircle(painter, box, gradient);
}

void paintRing(QPainter& painter, QPointF centre, double size, double opacity, double angle) {
  // The ring and its dot in one call, using the same drawing as the animated Agent rings.
  paintRingCircle(painter, centre, size, opacity);
  paintRingDot(painter, centre, size, angle);
}

void paintOrb(QPainter& painter, QPointF centre, double scale) {
  constexpr double kSize = kOrbSize;
  constexpr double kRadius = kSize / 2;
  painter.save();
  painter.translate(centre);
  // Translating first makes the scale act about `centre`.
  painter.scale(scale, scale);
  const QRectF orb = centredSquare({0, 0}, kSize);
  // A blur of 48 and a spread of 4; heroSpriteBounds uses 4 + 85 for how far this shadow reaches.
  ui::paintBoxShadow(painter, orb, ui::Corners::all(kRadius),
                     {withOpacity(argb(colors::accent), 0.55), {0, 0}, 48, 4});
  // The gradient's focus is moved up and to the left of the centre.
  QRadialGradient gradient(QPointF(-0.3 * kRadius, -0.4 * kRadius), kRadius);
  gradient.setColorAt(0, argb(colors::light));
  gradient.setColorAt(0.5, argb(colors::accent));
  gradient.setColorAt(1, argb(colors::deep));
  paintCircle(painter, orb, gradient);
  ui::paintIcon(painter, orb, kOrbIcon, 46, Qt::white);
  painter.restore();
}

QSizeF chipSize(const QString& text, bool avatar) {
  const QFont font = chipFont();
  // An avatar adds 16 plus a gap of 8; paintChip uses the same 12 and 9 paddings, so the text fits
  // without eliding.
  const double content = QFontMetricsF(font).horizontalAdvance(text) + (avatar ? 16 + 8 : 0);
  // The chip is at least as tall as the avatar, even if the font's line is shorter.
  const double height = std::max(lineHeight(font), avatar ? 16.0 : 0.0);
  return {12 + std::ceil(content) + 12, 9 + height + 9};
}

void paintChip(QPainter& painter, const QRectF& box, const QString& text, bool avatar, bool rightToLeft) {
  const ui::Corners corners = ui::Corners::all(13);
  ui::paintBoxShadow(painter, box, corners, {withOpacity(Qt::black, 0.4), {0, 6}, 16, 0});
  ui::paintBox(painter, box, corners, argb(colors::panel), ui::Border{colors::line(), 1});
  // The same paddings chipSize adds around the content.
  const QRectF row = box.adjusted(12, 9, -12, -9);
  double textLeft = row.left();
  if (avatar) {
    const QRectF circle(row.left(), row.center().y() - 8, 16, 16);
    const QRectF shown = mirrored(circle, row, rightToLeft);
    paintCircle(painter, shown, argb(colors::accent));
    ui::paintIcon(painter, shown, kAvatarIcon, 11, Qt::white);
    textLeft += 16 + 8;
  }
  const QRectF label(textLeft, row.top(), row.right() - textLeft, row.height());
  // Text beside the avatar is white; the answer chip's text is grey.
  paintText(painter, mirrored(label, row, rightToLeft), text, chipFont(),
            avatar ? QColor(Qt::white) : argb(colors::grey), rightToLeft);
}

void paintTile(QPainter& painter, const QRectF& box, char32_t icon, bool highlighted) {
  const ui::Corners corners = ui::Corners::all(15);
  // A highlighted tile gets an accent shadow and a left-to-right gradient; a plain one gets a dark
  // shadow, the panel colour and a border.
  if (highlighted) {
    ui::paintBoxShadow(painter, box, corners, {withOpacity(argb(colors::accent), 0.4), {0, 8}, 20, 0});
    const ui::Gradient fill{argb(colors::accent), argb(colors::deep), {0, 0.5}, {1, 0.5}};
    ui::paintBox(painter, box, corners, ui::gradientBrush(fill, box));
  } else {
    ui::paintBoxShadow(painter, box, corners, {withOpacity(Qt::black, 0.35), {0, 8}, 16, 0});
    ui::paintBox(painter, box, corners, argb(colors::panel), ui::Border{colors::line(), 1});
  }
  ui::paintIcon(painter, box, icon, 24, Qt::white);
}

void paintNode(QPainter& painter, const QRectF& box, char32_t icon) {
  ui::paintBox(painter, box, ui::Corners::all(12), argb(colors::panel), ui::Border{colors::line(), 1});
  ui::paintIcon(painter, box, icon, 20, Qt::white);
}

void paintShield(QPainter& painter, const QRectF& box) {
  // The shield is a 120 square centred in `box`; the lock is drawn into the box with 6 cut off its
  // bottom.
  const QRectF shield = aligned(box, QSizeF(120, 120), 0, 0);
  const ui::Gradient fill{argb(colors::light), argb(colors::deep), {0, 0}, {1, 1}};
  ui::paintIcon(painter, shield, ui::icon::shieldRounded, 120, ui::gradientBrush(fill, shield));
  ui::paintIcon(painter, box.adjusted(0, 0, 0, -6), ui::icon::lockRounded, 40, Qt::white);
}

QSizeF browserSize() {
  // The same offsets paintBrowserBody uses (28 above the icon, 18 below it, 16 under the pill),
  // plus a 1-pixel border at the top and bottom.
  const double body = 28 + kBrowserBodyIcon + 18 + browserPillHeight() + 16;
  return {kBrowserWidth, 1 + kTitleBarHeight + body + 1};
}

void paintBrowser(QPainter& painter, const QRectF& box, bool rightToLeft) {
  const ui::Corners corners = ui::Corners::all(16);
  ui::paintBoxShadow(painter, box, corners, {withOpacity(Qt::black, 0.5), {0, 16}, 30, 0});
  ui::paintBox(painter, box, corners, argb(colors::panel), ui::Border{colors::line(), 1});
  // Inset by the 1-pixel border, so the title bar and body are drawn inside it.
  const QRectF inner = box.adjusted(1, 1, -1, -1);
  paintTitleBar(painter, QRectF(inner.left(), inner.top(), inner.width(), kTitleBarHeight), rightToLeft);
  paintBrowserBody(painter, inner.adjusted(0, kTitleBarHeight, 0, 0));
}

void paintTunnel(QPainter& painter, const QRectF& row, double t, bool rightToLeft) {
  paintTunnelNodes(painter, row, rightToLeft);
  paintTunnelDots(painter, row, t, rightToLeft);
}

// The still layer under everything, drawn once into IntroIllustration's under_ pixmap.
void paintHeroUnder(QPainter& painter, Hero hero, const QRectF& box, bool rightToLeft) {
  switch (hero) {
    case Hero::Agent:
      paintAgentUnder(painter, box);
      break;
    case Hero::Skills:
      paintSkillsUnder(painter, box);
      break;
    case Hero::Secure:
      paintSecureUnder(painter, box, rightToLeft);
      break;
    case Hero::Browser:
      paintBrowserUnder(painter, box);
      break;
  }
}

// Paints the floating part at rest; the caller supplies lift and scale as a transform.
void paintHeroSprite(QPainter& painter, Hero hero, const QRectF& box, bool rightToLeft) {
  switch (hero) {
    case Hero::Agent:
      paintOrb(painter, agentCentre(box), 1);
      break;
    case Hero::Skills:
      paintSkillsSprite(painter, box, rightToLeft);
      break;
    case Hero::Secure:
      // Secure has no floating part: its shield is drawn under, so its sprite bounds are empty.
      break;
    case Hero::Browser:
      paintBrowserSprite(painter, box, rightToLeft);
      break;
  }
}

// The box the resting floating part can paint into, shadows included; an empty box means there is
// no sprite layer.
QRectF heroSpriteBounds(Hero hero, const QRectF& box) {
  switch (hero) {
    case Hero::Agent: {
      // The orb grows to 1.04 of its size; its shadow reaches 4 + 85 beyond it.
      const double reach = (kOrbSize / 2 + 4 + 85) * 1.04;
      return centredSquare(agentCentre(box), 2 * reach);
    }
    case Hero::Skills: {
      // The tilted square's corners, with the tiles' shadows below them.
      const double half = kSkillsBox / 2 * (std::cos(kTau * 8 / 360) + std::sin(kTau * 8 / 360));
      return centredSquare(box.center(), 2 * half).adjusted(-50, -50, 50, 60);
    }
    case Hero::Secure:
      return {};
    case Hero::Browser: {
      const QRectF window = aligned(box, browserSize(), 0, 0);
      // The bottom margin is 16 larger, for the window shadow's 16 offset.
      return window.adjusted(-60, -60, 60, 76);
    }
  }
  // Reached only for a value outside the four heroes.
  return {};
}

// The area to repaint when the floating part moves: its bounds widened by the largest lift, and
// for Agent joined with the reach of both ring dots.
QRectF heroMovingArea(Hero hero, const QRectF& box) {
  switch (hero) {
    case Hero::Agent: {
      const QRectF rings = centredSquare(agentCentre(box), 2 * ringDotReach(kOuterRing));
      return rings.united(heroSpriteBounds(hero, box));
    }
    case Hero::Skills:
      return heroSpriteBounds(hero, box).adjusted(0, -6, 0, 6);
    case Hero::Secure: {
      // The row is centred, so mirrored it covers the same span.
      const QRectF row = secureTunnelRow(box);
      // Secure has no floating part, so its area is the strip of tunnel dots plus a pixel of
      // margin.
      return tunnelDotBox(row, 0).united(tunnelDotBox(row, kTunnelDots - 1)).adjusted(-1, -1, 1, 1);
    }
    case Hero::Browser:
      return heroSpriteBounds(hero, box).adjusted(0, -5, 0, 5);
  }
  return {};
}

// The floating part's lift and scale at phase t; Secure stays at rest.
HeroMotion heroMotion(Hero hero, double t) {
  switch (hero) {
    case Hero::Agent:
      return {0, agentOrbScale(t)};
    case Hero::Skills:
      return {skillsLift(t), 1};
    case Hero::Secure:
      return {0, 1};
    case Hero::Browser:
      return {browserLift(t), 1};
  }
  return {0, 1};
}

HeroMotion heroMotionOnPixels(Hero hero, double t, double ratio) {
  HeroMotion motion = heroMotion(hero, t);
  // Snaps the lift to whole device pixels: at a ratio of 2, a lift of 3.3 gives round(6.6) / 2 =
  // 3.5.
  motion.lift = std::round(motion.lift * ratio) / ratio;
  if (hero == Hero::Agent) {
    // The orb's diameter moves by whole device pixels.
    const double diameter = kOrbSize * ratio;
    // At a ratio of 1, a scale of 1.02 makes the orb 118.32 wide, which rounds to 118, giving 118
    // / 116.
    motion.scale = std::round(motion.scale * diameter) / diameter;
  }
  return motion;
}

std::vector<QRectF> heroLiveParts(Hero hero, const QRectF& box, double t) {
  // The parts that change with every tick: the whole dot strip for Secure, the squares around both
  // ring dots for Agent, and nothing for Skills and Browser, whose motion is only the floating
  // part.
  if (hero == Hero::Secure) return {heroMovingArea(hero, box)};
  if (hero != Hero::Agent) return {};
  const double a = kTau * t;
  auto dotReach = [&box](double size, double angle) {
    // The square is centred on the ring itself; kRingDotReach also covers the dot's 3.5 inset.
    const QPointF centre = agentCentre(box) + QPointF(std::sin(angle), -std::cos(angle)) * (size / 2);
    return centredSquare(centre, 2 * kRingDotReach);
  };
  return {dotReach(kOuterRing, a), dotReach(kInnerRing, -0.7 * a)};
}

void paintHeroMoving(QPainter& painter, Hero hero, const QRectF& box, double t, bool rightToLeft) {
  // Only Agent and Secure have parts that change every tick.
  if (hero == Hero::Agent) paintAgentMoving(painter, box, t);
  if (hero == Hero::Secure) paintTunnelDots(painter, secureTunnelRow(box), t, rightToLeft);
}

void paintHeroOver(QPainter& painter, Hero hero, const QRectF& box, bool rightToLeft) {
  if (hero == Hero::Agent) paintAgentOver(painter, box, rightToLeft);
}

// Draws every layer for phase t in the order paintEvent uses, with no caching and no snapping to
// pixels.
void paintHero(QPainter& painter, Hero hero, const QRectF& box, double t, bool rightToLeft) {
  paintHeroUnder(painter, hero, box, rightToLeft);
  paintHeroMoving(painter, hero, box, t, rightToLeft);
  const HeroMotion motion = heroMotion(hero, t);
  painter.save();
  const QPointF centre = box.center();
  // Scales about the box's centre, then shifts the result down by the lift.
  painter.translate(centre.x(), centre.y() + motion.lift);
  painter.scale(motion.scale, motion.scale);
  painter.translate(-centre);
  paintHeroSprite(painter, hero, box, rightToLeft);
  painter.restore();
  paintHeroOver(painter, hero, box, rightToLeft);
}

IntroIllustration::IntroIllustration(Hero hero, const ui::Animation* clock, QWidget* parent)
    : QWidget(parent), hero_(hero), clock_(clock), shownPhase_(phase()) {
  setFixedHeight(static_cast<int>(kHeroHeight + kShadowRoom));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The introduction's page is one flat colour, and the picture paints it
  // under itself: opaque, a tick repaints this widget alone, none of the
  // page, pager and scroll area behind it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // With no clock the phase stays 0 and the picture never moves.
  if (clock_) connect(clock_, &ui::Animation::changed, this, &IntroIllustration::clockMoved);
}

QSize IntroIllustration::sizeHint() const {
  return {static_cast<int>(kBrowserWidth), static_cast<int>(kHeroHeight + kShadowRoom)};
}

QRectF IntroIllustration::heroBox() const { return {0, 0, static_cast<double>(width()), kHeroHeight}; }

double IntroIllustration::phase() const { return clock_ ? clock_->value() : 0.0; }

// Repaints where the dots were and are now, and the floating part's area
// when it moved by a device pixel; a floating picture is placed on whole
// device pixels, so most ticks leave it where it was.
void IntroIllustration::clockMoved() {
  // Stored for paintEvent, which must draw the same phase this method computed the dirty region
  // for.
  shownPhase_ = phase();
  const QRectF box = heroBox();
  // The old live parts go into the region too, so the dots are wiped where they were.
  QRegion dirty = liveShown_;
  liveShown_ = QRegion();
  for (const QRectF& part : heroLiveParts(hero_, box, shownPhase_)) liveShown_ += part.toAlignedRect();
  dirty += liveShown_;
  const HeroMotion motion = heroMotionOnPixels(hero_, shownPhase_, devicePixelRatioF());
  // The first tick always repaints, since spriteShown_ starts empty; after that only when the
  // snapped lift or scale changes.
  if (!spriteShown_ || spriteShown_->lift != motion.lift || spriteShown_->scale != motion.scale) {
    // No sprite (Secure) means no sprite area to add.
    if (!heroSpriteBounds(hero_, box).isEmpty()) dirty += heroMovingArea(hero_, box).toAlignedRect();
    spriteShown_ = motion;
  }
  // Clipped to the widget, so parts reaching past its edges cause no update outside it.
  dirty &= rect();
  if (!dirty.isEmpty()) update(dirty);
}

void IntroIllustration::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layers are sized to the widget, so they are dropped here and rebuilt at the next paint.
  dropLayers();
}

void IntroIllustration::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  switch (event->type()) {
    // Each of these can change direction, fonts or texts, so the layers are rebuilt and the whole
    // widget repainted.
    case QEvent::LayoutDirectionChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LanguageChange:
      dropLayers();
      update();
      break;
    default:
      break;
  }
}

void IntroIllustration::dropLayers() {
  under_ = QPixmap();
  sprite_ = QPixmap();
  over_ = QPixmap();
  posed_ = QPixmap();
  // Cleared so that poseSprite rebuilds posed_ instead of keeping a pose of the old sprite.
  posedFor_.reset();
}

namespace {

// A layer of `size` device-independent pixels at `ratio`, filled with
// `ground` (transparent or the page's colour), painted by `paint` with the
// illustration's hints, its origin at `origin`.
template <typename Paint>
QPixmap introLayer(QSize size, double ratio, QPointF origin, QColor ground, Paint paint) {
  // The pixmap has physical pixels; the device ratio lets the painter work in logical units, and
  // translating by -origin lets callers paint in widget coordinates.
  QPixmap layer(size * ratio);
  layer.setDevicePixelRatio(ratio);
  layer.fill(ground);
  QPainter painter(&layer);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  painter.translate(-origin);
  paint(painter);
  return layer;
}

}  // namespace

// The still parts are painted once a size, direction and pixel ratio, into
// a layer under (on the page's colour, so it covers the whole widget) and one over the moving parts; the floating part once, at
// rest, into a layer of its own.
void IntroIllustration::buildLayers() {
  const double ratio = devicePixelRatioF();
  // Keeps the layers unless they were dropped or the pixel ratio changed; resize and the change
  // events drop them through dropLayers.
  if (!under_.isNull() && under_.devicePixelRatio() == ratio) return;
  const QRectF box = heroBox();
  const bool rtl = isRightToLeft();
  // Filled with the page colour, so this layer covers the whole widget, as WA_OpaquePaintEvent
  // requires.
  under_ = introLayer(size(), ratio, {}, argb(colors::background), [&](QPainter& painter) { paintHeroUnder(painter, hero_, box, rtl); });
  // Only Agent has chips over the moving parts; for the others over_ stays null and is skipped.
  over_ = hero_ == Hero::Agent
              ? introLayer(size(), ratio, {}, Qt::transparent, [&](QPainter& painter) { paintHeroOver(painter, hero_, box, rtl); })
              : QPixmap();
  spriteAt_ = heroSpriteBounds(hero_, box).toAlignedRect();
  // The sprite layer covers only the sprite's bounds, with spriteAt_ as its origin in widget
  // coordinates.
  sprite_ = spriteAt_.isEmpty() ? QPixmap()
                                : introLayer(spriteAt_.size(), ratio, spriteAt_.topLeft(), Qt::transparent, [&](QPainter& painter) {
                                    paintHeroSprite(painter, hero_, box, rtl);
                                  });
}

void IntroIllustration::poseSprite(const HeroMotion& motion) {
  // Reuses the last pose when the snapped motion matches; posed_ is null after dropLayers.
  if (posedFor_ == motion && !posed_.isNull()) return;
  posedFor_ = motion;
  // With no scale, the resting pixmap is reused and only moved by the lift, without resampling.
  if (motion.scale == 1) {
    posed_ = sprite_;
    posedAt_ = QPointF(spriteAt_.topLeft()) + QPointF(0, motion.lift);
    return;
  }
  const QPointF centre = heroBox().center();
  QTransform pose;
  pose.translate(centre.x(), centre.y() + motion.lift);
  pose.scale(motion.scale, motion.scale);
  pose.translate(-centre.x(), -centre.y());
  // The posed layer is sized to the scaled bounds, so the grown orb is not clipped.
  const QRect bounds = pose.mapRect(QRectF(spriteAt_)).toAlignedRect();
  posed_ = introLayer(bounds.size(), devicePixelRatioF(), bounds.topLeft(), Qt::transparent, [&](QPainter& painter) {
    // Combining keeps introLayer's -origin translation under the pose.
    painter.setTransform(pose, true);
    painter.drawPixmap(QPointF(spriteAt_.topLeft()), sprite_);
  });
  posedAt_ = bounds.topLeft();
}

void IntroIllustration::paintEvent(QPaintEvent* event) {
  // A widget of no width gets no layers built.
  if (width() <= 0) return;
  buildLayers();
  const double t = shownPhase_;
  const QRectF box = heroBox();
  const bool rtl = isRightToLeft();
  // Posed once per paint, before the bands, using the same snapped motion as clockMoved.
  if (!sprite_.isNull()) poseSprite(heroMotionOnPixels(hero_, t, devicePixelRatioF()));
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  // Band by band: see ui::paintBands (a plain rectangle clip also lets the
  // still layer be copied rather than blended).
  for (const QRect& band : ui::paintBands(event->region(), devicePixelRatioF())) {
    // Within each band the opaque under layer goes first, then the moving parts, the floating part
    // and the chips over them.
    painter.setClipRect(band);
    painter.drawPixmap(0, 0, under_);
    paintHeroMoving(painter, hero_, box, t, rtl);
    if (!sprite_.isNull()) painter.drawPixmap(posedAt_, posed_);
    if (!over_.isNull()) painter.drawPixmap(0, 0, over_);
  }
}

}  // namespace quenvex::screens::intro
