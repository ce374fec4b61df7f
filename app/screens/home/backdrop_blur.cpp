#include "screens/home/backdrop_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quenvex::screens {
namespace {

// Box widths whose three passes give about `sigma` (the classic estimate).
std::vector<int> blurBoxesFor(double sigma) {
  const int n = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round((12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4));
  std::vector<int> sizes;
  for (int i = 0; i < n; ++i) sizes.push_back(i < m ? lower : upper);
  return sizes;
}

// One box pass along rows (or columns) of premultiplied ARGB pixels, edges
// clamped.
void blurBoxPass(const QRgb* in, QRgb* out, int length, int count, int stride, int step, int radius) {
  const double scale = 1.0 / (2 * radius + 1);
  for (int line = 0; line < count; ++line) {
    const QRgb* src = in + line * stride;
    QRgb* dst = out + line * stride;
    auto at = [&](int i) { return src[std::clamp(i, 0, length - 1) * step]; };
    double a = 0, r = 0, g = 0, b = 0;
    for (int i = -radius - 1; i < radius; ++i) {
      const QRgb p = at(i);
      a += qAlpha(p); r += qRed(p); g += qGreen(p); b += qBlue(p);
    }
    for (int i = 0; i < length; ++i) {
      const QRgb add = at(i + radius);
      const QRgb drop = at(i - radius - 1);
      a += qAlpha(add) - qAlpha(drop);
      r += qRed(add) - qRed(drop);
      g += qGreen(add) - qGreen(drop);
      b += qBlue(add) - qBlue(drop);
      dst[i * step] = qRgba(static_cast<int>(r * scale + 0.5), static_cast<int>(g * scale + 0.5),
                            static_cast<int>(b * scale + 0.5), static_cast<int>(a * scale + 0.5));
    }
  }
}

}  // namespace

QImage blurredBackdrop(const QImage& source, double sigma) {
  if (source.isNull() || sigma <= 0) return source;
  // Scale down so that the blur works at a sigma of about 4 pixels.
  const double factor = std::max(1.0, sigma / 4);
  const QSize small(std::max(1, static_cast<int>(source.width() / factor)),
                    std::max(1, static_cast<int>(source.height() / factor)));
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage scratch(image.size(), image.format());
  const int w = image.width();
  const int h = image.height();
  for (int box : blurBoxesFor(sigma / factor)) {
    const int radius = (box - 1) / 2;
    blurBoxPass(reinterpret_cast<const QRgb*>(image.constBits()), reinterpret_cast<QRgb*>(scratch.bits()), w, h, w, 1,
                radius);
    blurBoxPass(reinterpret_cast<const QRgb*>(scratch.constBits()), reinterpret_cast<QRgb*>(image.bits()), h, w, 1, w,
                radius);
  }
  QImage result = image.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  result.setDevicePixelRatio(source.devicePixelRatio());
  return result;
}

}  // namespace quenvex::screens
