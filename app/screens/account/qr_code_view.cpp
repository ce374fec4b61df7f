/*
 * Encodes a text into a QR module grid with libqrencode, then paints that grid into a fixed-size
 * white image that the widget draws into its rect. setData re-encodes and repaints on each call.
 */
#include "screens/account/qr_code_view.h"

#include <cmath>
#include <memory>

#include <QPainter>
#include <qrencode.h>

namespace quenvex::screens {

QrMatrix encodeQr(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // Level L as the enrolment addresses are long; 8-bit mode keeps the case.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
  QrMatrix matrix;
  if (!code) return matrix;
  matrix.size = code->width;
  matrix.dark.resize(static_cast<std::size_t>(code->width * code->width));
  // Only bit 0 of each libqrencode byte marks a dark module; the other bits describe the module's
  // role.
  for (int i = 0; i < code->width * code->width; ++i) matrix.dark[static_cast<std::size_t>(i)] = code->data[i] & 1;
  return matrix;
}

QImage renderQr(const QrMatrix& matrix, int side, int margin) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (matrix.size == 0) return image;
  QPainter painter(&image);
  // With side 220 and margin 10, a 21-module code gets 200/21 ≈ 9.52 pixels per module. Its edges
  // round to 10, 20, 29, … 210, so modules come out 9 or 10 pixels wide.
  const double module = double(side - 2 * margin) / matrix.size;
  // Module edges on whole pixels: neighbours meet without seams or blur.
  const auto edge = [&](int index) { return margin + static_cast<int>(std::lround(index * module)); };
  for (int y = 0; y < matrix.size; ++y) {
    for (int x = 0; x < matrix.size; ++x) {
      if (!matrix.at(x, y)) continue;
      painter.fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)), Qt::black);
    }
  }
  return image;
}

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("two_factor_qr_code"));
  setFixedSize(kSide, kSide);
}

void QrCodeView::setData(const QString& text) {
  data_ = text;
  image_ = renderQr(encodeQr(text), kSide, kQuietZone);
  update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(rect(), image_);
}

}  // namespace quenvex::screens
