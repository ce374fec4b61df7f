#pragma once
// The frosted look the AI tab's cards share: a lilac gradient, a white
// border and a soft purple shadow. (The sheet under them is already frosted,
// so the cards draw no second blur.)
#include <functional>

#include <QPointer>
#include <QWidget>

#include "ui/painters.h"

namespace quenvex::screens {

void paintAiGlass(QPainter& painter, const QRectF& box, double radius = 22);

// The cards' shadow: the accent at 0.1, blur 20, 6 down.
ui::BoxShadow aiGlassShadow();

// A card in that look; children lie in it as in any widget. Its shadow is
// drawn outside it, in its parent, so the parent leaves it room.
class AiGlassCard : public QWidget {
  Q_OBJECT
 public:
  explicit AiGlassCard(int minimumHeight, QWidget* parent = nullptr);
  ~AiGlassCard() override;
  // The whole card is one tap target while a callback is set.
  void setOnTap(std::function<void()> onTap);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A tap's action, from the pointer or the keys.
  void activate();

  std::function<void()> onTap_;
  QPointer<ui::ShadowUnderlay> shadow_;
};

// A tile of the management row, and any tinted glass: colour at 0.1 with a
// border of it at 0.25.
void paintTintedGlass(QPainter& painter, const QRectF& box, QColor color, double radius);

// An icon painted through a diagonal gradient.
QWidget* gradientIcon(char32_t codePoint, double size, QColor from, QColor to);

}  // namespace quenvex::screens
