/*
 * Paints decorated rectangles through free functions that DecoratedBox and ShadowUnderlay share.
 * roundedPath turns a box and four clamped radii into a path, which paintBox fills and, for a
 * border, cuts into an inner ring. A shadow is rendered once into an alpha mask, blurred by two
 * separable Gaussian passes with a transpose between them, tinted, and stored in QPixmapCache
 * under a key of size, corners, colour, blur and device pixel ratio, so later paints only draw the
 * pixmap. DecoratedBox creates its ShadowUnderlay on the first shadow and updates it from its
 * setters, while the underlay tracks the target by filtering the target's events.
 */
#include "ui/painters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QRadialGradient>

namespace quenvex::ui {

namespace {

// The toolkit's conversion of a blur radius to a Gaussian sigma.
double blurSigma(double blur) { return blur > 0 ? blur * 0.57735 + 0.5 : 0.0; }

Corners clampedCorners(const QRectF& box, Corners corners) {
  // Radii are capped at half the shorter side so two arcs on one edge cannot overlap: a 100x40 box
  // caps every radius at 20. A negative size gives a limit of 0.
  const double limit = std::max(0.0, std::min(box.width(), box.height()) / 2);
  for (double* radius : {&corners.topLeft, &corners.topRight, &corners.bottomRight, &corners.bottomLeft}) {
    *radius = std::clamp(*radius, 0.0, limit);
  }
  return corners;
}

Corners grown(const Corners& corners, double by) {
  // A square corner stays square under the spread; a rounded one moves by `by` but not below 0, so
  // radius 4 grown by -6 becomes 0.
  auto grow = [by](double radius) { return radius > 0 ? std::max(0.0, radius + by) : 0.0; };
  return {grow(corners.topLeft), grow(corners.topRight), grow(corners.bottomRight), grow(corners.bottomLeft)};
}

// One pass of a separable Gaussian blur along the rows of a `width` wide
// plane. A row equal to the one before blurs the same and is copied: a
// rounded box's mask repeats most of its rows, and, once blurred along them
// and turned, most of its columns.
void blurRows(std::vector<float>& plane, int width, int height, const std::vector<float>& kernel) {
  // The kernel has 2*radius+1 taps, so `weight` points at its centre and is indexed by signed
  // offsets.
  const int radius = static_cast<int>(kernel.size() / 2);
  const float* weight = kernel.data() + radius;  // weight[d] for d in -radius..radius
  std::vector<float> out(plane.size());
  for (int y = 0; y < height; ++y) {
    const float* row = plane.data() + static_cast<std::ptrdiff_t>(y) * width;
    float* to = out.data() + static_cast<std::ptrdiff_t>(y) * width;
    // Source rows are compared: when row y equals row y-1 its output equals the previous output
    // row, which is copied instead of convolved.
    if (y > 0 && std::equal(row, row + width, row - width)) {
      std::copy(to - width, to, to);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      // Taps outside the row are skipped, so the plane counts as zero beyond its edges.
      const int last = std::min(width - 1, x + radius);
      float sum = 0;
      for (int j = std::max(0, x - radius); j <= last; ++j) sum += row[j] * weight[j - x];
      to[x] = sum;
    }
  }
  plane.swap(out);
}

// The plane's columns as rows.
std::vector<float> transposed(const std::vector<float>& plane, int width, int height) {
  // Element (x, y) lands at row x, column y of a height-wide plane, so the next blurRows pass
  // reads the former columns contiguously.
  std::vector<float> out(plane.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out[static_cast<std::size_t>(x) * height + y] = plane[static_cast<std::size_t>(y) * width + x];
  }
  return out;
}

std::vector<float> gaussianKernel(double sigma) {
  // Three sigma on each side, at least one tap: sigma 2 gives radius 6 and 13 taps.
  const int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
  std::vector<float> kernel(2 * radius + 1);
  double total = 0;
  for (int i = -radius; i <= radius; ++i) {
    const double value = std::exp(-(i * i) / (2 * sigma * sigma));
    kernel[i + radius] = static_cast<float>(value);
    total += value;
  }
  // Dividing by the sum makes the weights add to 1, so an area fully inside the shape keeps
  // coverage 1 after blurring.
  for (float& value : kernel) value = static_cast<float>(value / total);
  return kernel;
}

// The shadow of `shape` (in device pixels, placed `margin` in from the image's
// edges), blurred with `sigma` device pixels and tinted with `color`.
QImage blurredShadow(const QSize& size, const QPainterPath& shape, double sigma, QColor color) {
  QImage mask(size, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, Qt::black);
  }
  const int width = size.width();
  const int height = size.height();
  std::vector<float> plane(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uchar* line = mask.constScanLine(y);
    for (int x = 0; x < width; ++x) plane[y * width + x] = line[x] / 255.0f;
  }
  if (sigma > 0) {
    const auto kernel = gaussianKernel(sigma);
    // Rows, transpose, rows again, transpose back: a 2D Gaussian made of two 1D passes, each
    // reading contiguous memory.
    blurRows(plane, width, height, kernel);
    plane = transposed(plane, width, height);
    blurRows(plane, height, width, kernel);
    plane = transposed(plane, height, width);
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  const double alpha = color.alphaF();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Blurred coverage scales the colour's own alpha: coverage 0.5 with alpha 0.4 gives a = 0.2.
      const double a = std::clamp(plane[y * width + x] * alpha, 0.0, 1.0);
      // Each channel is multiplied by a, as Format_ARGB32_Premultiplied expects.
      line[x] = qRgba(qRound(color.red() * a), qRound(color.green() * a), qRound(color.blue() * a), qRound(255 * a));
    }
  }
  return image;
}

QString shadowKey(const QSizeF& size, const Corners& corners, const BoxShadow& shadow, double ratio) {
  // Everything that changes the pixels is in the key; the offset is left out because it only moves
  // where the pixmap is drawn.
  return QStringLiteral("quenvex-shadow:%1x%2:%3,%4,%5,%6:%7:%8:%9")
      .arg(size.width())
      .arg(size.height())
      .arg(corners.topLeft)
      .arg(corners.topRight)
      .arg(corners.bottomRight)
      .arg(corners.bottomLeft)
      .arg(shadow.color.rgba(), 0, 16)
      .arg(shadow.blur)
      .arg(ratio);
}

}  // namespace

QBrush gradientBrush(const Gradient& gradient, const QRectF& box) {
  auto point = [&box](QPointF relative) {
    return QPointF(box.left() + relative.x() * box.width(), box.top() + relative.y() * box.height());
  };
  QLinearGradient linear(point(gradient.start), point(gradient.end));
  linear.setColorAt(0, gradient.from);
  linear.setColorAt(1, gradient.to);
  return QBrush(linear);
}

QPainterPath roundedPath(const QRectF& box, const Corners& corners) {
  const Corners c = clampedCorners(box, corners);
  QPainterPath path;
  // The path runs clockwise from the end of the top-left arc; a corner with radius 0 skips its arc
  // and stays a right angle.
  path.moveTo(box.left() + c.topLeft, box.top());
  path.lineTo(box.right() - c.topRight, box.top());
  // Angles are degrees counter-clockwise from three o'clock, so a sweep of -90 turns clockwise,
  // here from the top (90) to the right (0).
  if (c.topRight > 0) path.arcTo(box.right() - 2 * c.topRight, box.top(), 2 * c.topRight, 2 * c.topRight, 90, -90);
  path.lineTo(box.right(), box.bottom() - c.bottomRight);
  if (c.bottomRight > 0) {
    path.arcTo(box.right() - 2 * c.bottomRight, box.bottom() - 2 * c.bottomRight, 2 * c.bottomRight,
               2 * c.bottomRight, 0, -90);
  }
  path.lineTo(box.left() + c.bottomLeft, box.bottom());
  if (c.bottomLeft > 0) {
    path.arcTo(box.left(), box.bottom() - 2 * c.bottomLeft, 2 * c.bottomLeft, 2 * c.bottomLeft, 270, -90);
  }
  path.lineTo(box.left(), box.top() + c.topLeft);
  if (c.topLeft > 0) path.arcTo(box.left(), box.top(), 2 * c.topLeft, 2 * c.topLeft, 180, -90);
  path.closeSubpath();
  return path;
}

QMarginsF shadowExtent(const BoxShadow& shadow) {
  // Reach is the spread, with negative spreads adding nothing, plus three sigma of blur; the
  // offset shifts it, so a shadow moved down by 4 reaches 4 less above and 4 more below, no side
  // below 0.
  const double reach = std::max(0.0, shadow.spread) + std::ceil(blurSigma(shadow.blur) * 3);
  return {std::max(0.0, reach - shadow.offset.x()), std::max(0.0, reach - shadow.offset.y()),
          std::max(0.0, reach + shadow.offset.x()), std::max(0.0, reach + shadow.offset.y())};
}

void paintBoxShadow(QPainter& painter, const QRectF& box, const Corners& corners, const BoxShadow& shadow) {
  // A fully transparent colour paints nothing, so no image is built or cached.
  if (shadow.color.alpha() == 0) return;
  const QRectF bounds = box.translated(shadow.offset).adjusted(-shadow.spread, -shadow.spread, shadow.spread,
                                                               shadow.spread);
  // A negative spread can shrink the box to nothing, and then there is no shadow.
  if (bounds.width() <= 0 || bounds.height() <= 0) return;
  // Corners are clamped to the box, grown by the spread, then clamped again to the grown bounds.
  const Corners shape = clampedCorners(bounds, grown(clampedCorners(box, corners), shadow.spread));
  // The ratio is part of the key and of the image size, so each screen density gets its own
  // pixmap.
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const double sigma = blurSigma(shadow.blur);
  const double margin = std::ceil(sigma * 3);

  const QString key = shadowKey(bounds.size(), shape, shadow, ratio);
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    // For 100x50 bounds with blur 10 (sigma about 6.27, margin 19) at ratio 2 the image is 276x176
    // device pixels.
    const QSize size(static_cast<int>(std::ceil((bounds.width() + 2 * margin) * ratio)),
                     static_cast<int>(std::ceil((bounds.height() + 2 * margin) * ratio)));
    const QRectF local(margin * ratio, margin * ratio, bounds.width() * ratio, bounds.height() * ratio);
    const Corners scaledShape{shape.topLeft * ratio, shape.topRight * ratio, shape.bottomRight * ratio,
                              shape.bottomLeft * ratio};
    pixmap = QPixmap::fromImage(blurredShadow(size, roundedPath(local, scaledShape), sigma * ratio, shadow.color));
    // With the ratio set, drawPixmap takes the image at logical size, covering the bounds plus the
    // margin on each side.
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
  }
  // The image starts one margin above and left of the bounds, where the shape sits inside it.
  painter.drawPixmap(bounds.topLeft() - QPointF(margin, margin), pixmap);
}

void paintBox(QPainter& painter, const QRectF& box, const Corners& corners, const QBrush& fill,
              const std::optional<Border>& border) {
  // save and restore keep the antialiasing hint from reaching the caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath outer = roundedPath(box, corners);
  painter.fillPath(outer, fill);
  // A zero width or a transparent colour draws no border.
  if (border && border->width > 0 && border->color.alpha() > 0) {
    // Inside the box, as the toolkit draws its borders: the ring between the
    // box and the box shrunk by the width.
    const double width = border->width;
    const QRectF innerBox = box.adjusted(width, width, -width, -width);
    QPainterPath ring = outer;
    // A border as wide as half the box or more leaves no inner box, and the whole shape is filled
    // with the border colour.
    if (innerBox.width() > 0 && innerBox.height() > 0) ring = outer.subtracted(roundedPath(innerBox, grown(corners, -width)));
    painter.fillPath(ring, border->color);
  }
  painter.restore();
}

// --- ShadowUnderlay ---

ShadowUnderlay::ShadowUnderlay(QWidget* target) : QWidget(target->parentWidget()), target_(target) {
  // Clicks pass through to what lies under the shadow, and it takes no focus.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  // Each move, resize, show, hide, reparent or restack of the target runs follow() through the
  // filter.
  target_->installEventFilter(this);
  follow();
}

void ShadowUnderlay::setShadow(std::optional<BoxShadow> shadow, const Corners& corners, bool circle) {
  shadow_ = std::move(shadow);
  corners_ = corners;
  circle_ = circle;
  // follow() places, shows or hides the underlay for the new shadow; update() repaints even when
  // the geometry stays the same.
  follow();
  update();
}

void ShadowUnderlay::follow() {
  // Geometry is in the parent's coordinates, so a reparented target takes its underlay along.
  if (parentWidget() != target_->parentWidget()) setParent(target_->parentWidget());
  if (!shadow_ || !parentWidget()) {
    hide();
    return;
  }
  // The underlay covers the target grown by the shadow's extent, rounded out to whole pixels.
  setGeometry(QRectF(target_->geometry()).marginsAdded(shadowExtent(*shadow_)).toAlignedRect());
  // Stacked under the target, the shadow is painted before it and shows only outside its rect.
  stackUnder(target_);
  // Follows the target's own hidden flag, not whether its ancestors are shown.
  setVisible(!target_->isHidden());
}

bool ShadowUnderlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ParentChange:
      case QEvent::ZOrderChange:
        follow();
        break;
      default:
        break;
    }
  }
  // The event is passed on, not consumed, so the target still handles it.
  return QWidget::eventFilter(watched, event);
}

void ShadowUnderlay::paintEvent(QPaintEvent*) {
  if (!shadow_) return;
  QPainter painter(this);
  // The target's box in the underlay's coordinates: its offset from the underlay's top left, about
  // the extent's left and top margins.
  const QRectF box(QPointF(target_->geometry().topLeft() - geometry().topLeft()), QSizeF(target_->size()));
  const double radius = std::min(box.width(), box.height()) / 2;
  paintBoxShadow(painter, box, circle_ ? Corners::all(radius) : corners_, *shadow_);
}

std::vector<QRect> paintBands(const QRegion& region, double ratio) {
  constexpr int kBandDeviceLines = 64;
  // Logical lines per band shrink with the ratio so a band spans at most 64 device lines: ratio
  // 1.5 gives 42. Ratios below 1 count as 1.
  const int lines = std::max(1, static_cast<int>(kBandDeviceLines / std::max(ratio, 1.0)));
  std::vector<QRect> bands;
  for (const QRect& rect : region) {
    for (int top = rect.top(); top <= rect.bottom(); top += lines) {
      // The last band of a rect takes what is left: a 100-line rect in 42-line bands gives 42, 42
      // and 16.
      bands.emplace_back(rect.left(), top, rect.width(), std::min(lines, rect.bottom() + 1 - top));
    }
  }
  return bands;
}

// --- DecoratedBox ---

DecoratedBox::DecoratedBox(QWidget* parent) : QWidget(parent) {}

// The underlay is a sibling, not a child, so it would outlive the box unless deleted here; the
// QPointer is null when it is already gone.
DecoratedBox::~DecoratedBox() { delete underlay_.data(); }

void DecoratedBox::setFill(QColor color) {
  // Colour, linear and radial fills exclude one another: each setter clears the other two.
  color_ = color;
  gradient_.reset();
  radial_.reset();
  update();
}

void DecoratedBox::setGradient(const Gradient& gradient) {
  gradient_ = gradient;
  color_.reset();
  radial_.reset();
  update();
}

void DecoratedBox::setRadialGradient(QColor centre, QColor rim) {
  radial_ = std::make_pair(centre, rim);
  color_.reset();
  gradient_.reset();
  update();
}

void DecoratedBox::setCorners(const Corners& corners) {
  corners_ = corners;
  // The underlay draws the shadow of the same shape, so it takes the new corners.
  updateUnderlay();
  update();
}

void DecoratedBox::setCircle(bool circle) {
  circle_ = circle;
  updateUnderlay();
  update();
}

void DecoratedBox::setBorder(std::optional<Border> border) {
  border_ = std::move(border);
  // The border is painted by the box itself; the underlay is left alone.
  update();
}

void DecoratedBox::setShadow(std::optional<BoxShadow> shadow) {
  // Only the underlay paints the shadow, so the box itself is not repainted.
  shadow_ = std::move(shadow);
  updateUnderlay();
}

void DecoratedBox::updateUnderlay() {
  // No underlay exists until a shadow is first set; from then on it stays and follow() hides it
  // while the shadow is cleared.
  if (!shadow_ && !underlay_) return;
  if (!underlay_) underlay_ = new ShadowUnderlay(this);
  underlay_->setShadow(shadow_, corners_, circle_);
}

QBrush DecoratedBox::fillFor(const QRectF& box) const {
  // Checked in order: linear gradient, radial gradient, colour.
  if (gradient_) return gradientBrush(*gradient_, box);
  if (radial_) {
    // Radius 0.5 of the shortest side, as the toolkit measures it.
    QRadialGradient radial(box.center(), std::min(box.width(), box.height()) / 2);
    radial.setColorAt(0, radial_->first);
    radial.setColorAt(1, radial_->second);
    return QBrush(radial);
  }
  if (color_) return QBrush(*color_);
  // With no fill set the box is transparent but still draws its border.
  return QBrush(Qt::transparent);
}

void DecoratedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box(rect());
  if (circle_) {
    // A circle uses the largest centred square: a 120x80 box paints a circle 80 across in its
    // middle.
    const double side = std::min(box.width(), box.height());
    const QRectF square(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    paintBox(painter, square, Corners::all(side / 2), fillFor(square), border_);
    return;
  }
  paintBox(painter, box, corners_, fillFor(box), border_);
}

}  // namespace quenvex::ui
