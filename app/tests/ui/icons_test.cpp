/*
 * Checks the icon helpers against the installed font and the painter. Every code point the screens
 * use must be in the known-icon table, and every known icon must map to exactly one character that
 * the font really has. Drawing goes through paintIcon into a transparent 48×48 image. The tests
 * then compare images by alpha: arrowBack and send must come out as exact mirror images in
 * right-to-left, refresh must not change, and a gradient brush must colour the glyph.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include "ui/icons.h"

namespace quenvex::ui {
namespace {

// Every code point the screens are written with, in the toolkit's numbering.
const std::vector<char32_t> kScreensIcons = {
    0xE514, 0xE092, 0xF4A0, 0xF4A1, 0xF888, 0xF889, 0xF89B,  0xE159,  0xF647,  0xF02BD, 0xF379, 0xF636, 0xF596,
    0xF5CA, 0xF019B, 0xF00C6, 0xF016B, 0xF0292, 983409, 983636, 63615, 62889, 983450, 62922, 983082, 63024, 63276,
};

TEST(IconsTest, EveryCodePointTheScreensUseHasAGlyphInTheInstalledFont) {
  // If the family does not resolve to the one named here, the font system has fallen back to
  // another font, and the glyph checks below would test the wrong font.
  const QFont font = iconFont(24);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Material Icons"));
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  for (char32_t codePoint : kScreensIcons) {
    SCOPED_TRACE(QString::number(codePoint, 16).toStdString());
    EXPECT_TRUE(isKnownIcon(codePoint));
  }
  // This loop runs over the whole table, not only the screens' list, so an icon added to the table
  // but absent from the font fails here.
  for (char32_t codePoint : knownIcons()) {
    SCOPED_TRACE(QString::number(codePoint, 16).toStdString());
    // toUcs4 joins surrogate pairs, so a code point above U+FFFF still counts as one glyph, even
    // though UTF-16 stores it as two units.
    const QList<uint> glyph = iconGlyph(codePoint).toUcs4();
    ASSERT_EQ(glyph.size(), 1);
    EXPECT_TRUE(raw.supportsCharacter(glyph.front()));
  }
}

// Each icon is painted 40 pixels tall into the full 48×48 rect. Pixels the glyph does not touch
// keep alpha 0.
QImage drawn(char32_t codePoint, bool rightToLeft, const QBrush& brush = QColor(Qt::black)) {
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintIcon(painter, QRectF(0, 0, 48, 48), codePoint, 40, brush, rightToLeft);
  return image;
}

// Pixels whose alpha differs by more than an edge's antialiasing.
int differingPixels(const QImage& a, const QImage& b) {
  // A pixel counts only when its alpha differs by more than 96 of 255. The softer edge shifts that
  // mirroring causes therefore add nothing, while a real stroke on one side only does.
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96 ? 1 : 0;
  }
  return count;
}

// A pixel counts as ink when more than half of it is covered, that is, alpha above 128.
int inkedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
  }
  return count;
}

TEST(IconsTest, ArrowBackMirrorsRightToLeftAndOtherIconsDoNot) {
  for (const char32_t pointing : {icon::arrowBack, icon::send}) {
    SCOPED_TRACE(static_cast<unsigned>(pointing));
    const QImage ltr = drawn(pointing, false);
    // The first check proves the glyph was drawn at all. The second proves it is asymmetric, so
    // the mirror check that follows actually means something.
    EXPECT_GT(inkedPixels(ltr), 50);
    EXPECT_GT(differingPixels(ltr, ltr.mirrored(true, false)), 50);
    EXPECT_EQ(differingPixels(drawn(pointing, true), ltr.mirrored(true, false)), 0);
  }
  EXPECT_EQ(drawn(icon::refresh, true), drawn(icon::refresh, false));
}

TEST(IconsTest, AGradientBrushFillsTheGlyph) {
  QLinearGradient gradient(0, 0, 48, 0);
  gradient.setColorAt(0, Qt::red);
  gradient.setColorAt(1, Qt::blue);
  const QImage image = drawn(icon::shieldRounded, false, QBrush(gradient));
  // Left ink is red-ish, right ink blue-ish.
  QColor left, right;
  // Only fully opaque pixels on row 24 are sampled. In the premultiplied format, an antialiased
  // edge pixel has its colour scaled down by its alpha.
  for (int x = 0; x < 48 && !left.isValid(); ++x) {
    if (qAlpha(image.pixel(x, 24)) == 255) left = QColor(image.pixel(x, 24));
  }
  for (int x = 47; x >= 0 && !right.isValid(); --x) {
    if (qAlpha(image.pixel(x, 24)) == 255) right = QColor(image.pixel(x, 24));
  }
  ASSERT_TRUE(left.isValid() && right.isValid());
  EXPECT_GT(left.red(), left.blue());
  EXPECT_GT(right.blue(), right.red());
}

}  // namespace
}  // namespace quenvex::ui
