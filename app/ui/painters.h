#pragma once
// Painting helpers for decorated boxes: gradients, rounded rectangles with
// borders, and box shadows drawn from a cached blurred image (never a
// graphics effect, which would redraw the inputs inside through a pixmap).
#include <optional>

#include <QBrush>
#include <QColor>
#include <QPointF>
#include <QWidget>

namespace quenvex::ui {

struct BoxShadow {
  QColor color;
  QPointF offset;
  double blur = 0;
  double spread = 0;
};

// A linear gradient across a box, from one corner (or side) to the opposite.
struct Gradient {
  QColor from;
  QColor to;
  QPointF start{0, 0};  // relative to the box: (0,0) top left, (1,1) bottom right
  QPointF end{1, 1};
};
QBrush gradientBrush(const Gradient& gradient, const QRectF& box);

struct Border {
  QColor color;
  double width = 0;
};

struct Corners {
  double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  static Corners all(double radius) { return {radius, radius, radius, radius}; }
  static Corners top(double radius) { return {radius, radius, 0, 0}; }
};

QPainterPath roundedPath(const QRectF& box, const Corners& corners);
// Draws the shadow of a rounded box (Gaussian blur of `blur` as the toolkit
// defines it, sigma = blur / 2), cached by size, radius and colour.
void paintBoxShadow(QPainter& painter, const QRectF& box, const Corners& corners, const BoxShadow& shadow);
void paintBox(QPainter& painter, const QRectF& box, const Corners& corners, const QBrush& fill,
              const std::optional<Border>& border = std::nullopt);

// A container that paints its decoration under its children: fill (colour or
// gradient), corners or a circle, a border and shadows drawn outside the box
// (the box keeps its size; the shadow is painted into the parent's margin
// only if the caller leaves room, as in the toolkit).
class DecoratedBox : public QWidget {
  Q_OBJECT
 public:
  explicit DecoratedBox(QWidget* parent = nullptr);

  void setFill(QColor color);
  void setGradient(const Gradient& gradient);
  void setRadialGradient(QColor centre, QColor rim);  // radius 0.5 of the box
  void setCorners(const Corners& corners);
  void setCircle(bool circle);
  void setBorder(std::optional<Border> border);
  void setShadow(std::optional<BoxShadow> shadow);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QBrush fillFor(const QRectF& box) const;

  std::optional<QColor> color_;
  std::optional<Gradient> gradient_;
  std::optional<std::pair<QColor, QColor>> radial_;
  Corners corners_;
  bool circle_ = false;
  std::optional<Border> border_;
  std::optional<BoxShadow> shadow_;
};

}  // namespace quenvex::ui
