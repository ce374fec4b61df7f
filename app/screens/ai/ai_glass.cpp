/*
 * Paints the AI tab's two glass looks, a lilac gradient and a single tinted colour, and builds the
 * tappable card that uses the lilac one. The card owns a shadow underlay whose corners match the
 * default 22 radius it paints with. A tap set through setOnTap reaches activate from a left-button
 * release inside the card or from the keyboard.
 */
#include "screens/ai/ai_glass.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/style.h"

namespace quenvex::screens {

void paintAiGlass(QPainter& painter, const QRectF& box, double radius) {
  painter.setRenderHint(QPainter::Antialiasing);
  const ui::Corners corners = ui::Corners::all(radius);
  // The inset is half the 1.5 border width, so the stroke's outer edge lands on the box edge and
  // is not clipped.
  ui::paintBox(painter, box.adjusted(0.75, 0.75, -0.75, -0.75), corners,
               ui::gradientBrush({ui::withOpacity(ui::argb(0xFFE8E4FF), 0.72), ui::withOpacity(ui::argb(0xFFF0EDFF), 0.55)}, box),
               ui::Border{ui::withOpacity(Qt::white, 0.8), 1.5});
}

void paintTintedGlass(QPainter& painter, const QRectF& box, QColor color, double radius) {
  painter.setRenderHint(QPainter::Antialiasing);
  ui::paintBox(painter, box.adjusted(0.75, 0.75, -0.75, -0.75), ui::Corners::all(radius), ui::withOpacity(color, 0.1),
               ui::Border{ui::withOpacity(color, 0.25), 1.5});
}

ui::BoxShadow aiGlassShadow() { return {ui::withOpacity(ui::argb(0xFF6B63C8), 0.1), QPointF(0, 6), 20}; }

AiGlassCard::AiGlassCard(int minimumHeight, QWidget* parent)
    : QWidget(parent), shadow_(new ui::ShadowUnderlay(this)) {
  setMinimumHeight(minimumHeight);
  // The shadow's corners, 22, match the radius paintEvent draws with through the default argument.
  shadow_->setShadow(aiGlassShadow(), ui::Corners::all(22), false);
}

// The shadow lies in the parent: it goes with the card.
AiGlassCard::~AiGlassCard() { delete shadow_.data(); }

void AiGlassCard::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  ui::acceptKeyboardTaps(this, [this] { activate(); }, 22);
  // The card takes focus only while it has an action, so cards with no callback are skipped by
  // Tab.
  setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
}

void AiGlassCard::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release still inside the card counts, so pressing and then dragging off cancels the
  // tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
}

void AiGlassCard::activate() {
  if (!onTap_) return;
  auto tap = onTap_;  // the tap may replace the callback
  tap();
}

void AiGlassCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintAiGlass(painter, QRectF(rect()));
}

QWidget* gradientIcon(char32_t codePoint, double size, QColor from, QColor to) {
  auto* icon = new ui::Icon(codePoint, size, from);
  // The gradient spans the icon's own square, so it runs corner to corner across the glyph.
  icon->setBrush(ui::gradientBrush({from, to}, QRectF(0, 0, size, size)));
  return icon;
}

}  // namespace quenvex::screens
