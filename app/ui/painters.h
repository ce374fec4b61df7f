#pragma once
// Painting helpers for decorated boxes: gradients, rounded rectangles with
// borders, and box shadows drawn from a cached blurred image (never a
// graphics effect, which would redraw the inputs inside through a pixmap).
#include <optional>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRegion>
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
// Draws the shadow of a rounded box as the toolkit does: the box moved by the
// offset, grown by the spread (corners too), blurred with a Gaussian of
// sigma = blur * 0.57735 + 0.5; from a blurred image cached by size, corners,
// colour and blur.
void paintBoxShadow(QPainter& painter, const QRectF& box, const Corners& corners, const BoxShadow& shadow);
// How far the shadow reaches beyond the box on each side.
QMarginsF shadowExtent(const BoxShadow& shadow);
void paintBox(QPainter& painter, const QRectF& box, const Corners& corners, const QBrush& fill,
              const std::optional<Border>& border = std::nullopt);

// `region` cut into bands of fewer than 64 device lines at `ratio`. Qt's
// raster engine hands a fill of 96 lines or more to its thread pool; for the
// small areas an animation frame repaints, waking those threads costs more
// than the fill. A frame painted band by band, each under a plain rectangle
// clip, stays on the painting thread.
std::vector<QRect> paintBands(const QRegion& region, double ratio);

// A sibling of `target` in the same parent, stacked just under it, that paints
// the target's shadow outside the target's rect and follows its moves,
// resizes, visibility and parent. Layouts never see it (as in the toolkit,
// a shadow takes no room).
class ShadowUnderlay : public QWidget {
  Q_OBJECT
 public:
  explicit ShadowUnderlay(QWidget* target);
  void setShadow(std::optional<BoxShadow> shadow, const Corners& corners, bool circle);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();

  QWidget* target_;
  std::optional<BoxShadow> shadow_;
  Corners corners_;
  bool circle_ = false;
};

// A container that paints its decoration under its children: fill (colour or
// gradient), corners or a circle, a border, and a shadow drawn outside the
// box by a ShadowUnderlay (the box keeps its size, as in the toolkit).
// Children are laid out in it as in any widget.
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
  ~DecoratedBox() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QBrush fillFor(const QRectF& box) const;
  void updateUnderlay();

  std::optional<QColor> color_;
  std::optional<Gradient> gradient_;
  std::optional<std::pair<QColor, QColor>> radial_;
  Corners corners_;
  bool circle_ = false;
  std::optional<Border> border_;
  std::optional<BoxShadow> shadow_;
  QPointer<ShadowUnderlay> underlay_;
};

}  // namespace quenvex::ui
