/*
 * Turns a picture into the text of each QR code zbar finds in it. The picture is converted to
 * 8-bit grey and copied row by row into one contiguous buffer. That buffer is handed to zbar as a
 * Y800 image, scanned with only the QR symbology enabled, and each decoded payload is returned in
 * the order zbar lists them.
 */
#pragma once
// Reads the QR codes in a picture back with zbar, as a camera would.
#include <string>
#include <vector>

#include <QImage>
#include <zbar.h>

namespace quenvex::app::test {

inline std::vector<std::string> readQrCodes(const QImage& picture) {
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  std::string pixels;
  for (int y = 0; y < grey.height(); ++y) {
    // Only `width` bytes are taken from each scan line, because a QImage row is padded to a 32-bit
    // boundary and zbar expects rows packed back to back.
    pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), static_cast<std::size_t>(grey.width()));
  }
  zbar::ImageScanner scanner;
  // Every symbology is switched off first, so a stray barcode in a screenshot is never reported as
  // a code.
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::Image image(static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()), "Y800", pixels.data(),
                    pixels.size());
  scanner.scan(image);
  std::vector<std::string> found;
  for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol) found.push_back(symbol->get_data());
  return found;
}

}  // namespace quenvex::app::test
