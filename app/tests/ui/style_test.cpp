#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextLayout>

#include "ui/style.h"

namespace quenvex::ui {
namespace {

TEST(StyleTest, TheEnvironmentClampsTheTextScaleAndSignalsOnlyChanges) {
  Environment& environment = Environment::instance();
  QSignalSpy changed(&environment, &Environment::changed);
  environment.set(false, 1.0);  // as it is
  EXPECT_EQ(changed.count(), 0);
  environment.set(false, 0.5);  // clamped to 1.0: still as it is
  EXPECT_EQ(changed.count(), 0);
  environment.set(false, 1.6);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_DOUBLE_EQ(environment.textScale(), 1.3);
  environment.set(true, 1.3);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(environment.reducedMotion());
  environment.set(false, 1.0);
  EXPECT_EQ(changed.count(), 3);
}

TEST(StyleTest, TextFontsArePixelSizesTimesTheTextScale) {
  const QFont plain = textFont(15, 600, 0.5);
  EXPECT_EQ(plain.pixelSize(), 15);
  EXPECT_EQ(plain.weight(), QFont::DemiBold);
  EXPECT_DOUBLE_EQ(plain.letterSpacing(), 0.5);
  EXPECT_EQ(plain.letterSpacingType(), QFont::AbsoluteSpacing);
  EXPECT_EQ(QFontInfo(plain).family(), QStringLiteral("Inter"));

  Environment::instance().set(false, 1.2);
  EXPECT_EQ(textFont(15).pixelSize(), 18);
  Environment::instance().set(false, 1.0);
}

// Each weight is drawn by the face of that weight where its family has one
// (Inter has them all), else by the nearest (the Arabic and Chinese families
// ship Regular and Bold): what the text layout really draws with, script by
// script.
TEST(StyleTest, EachWeightIsDrawnByItsOwnFace) {
  struct Case {
    const char* text;
    int weight;
    const char* family;
    const char* face;
  };
  const char* const latin = "Sign in";
  const char* const russian = "\u0412\u0445\u043E\u0434";
  const char* const persian = "\u0648\u0631\u0648\u062F";
  const char* const chinese = "\u767B\u5F55";
  const Case cases[] = {
      {latin, 400, "Inter", "Regular"},
      {latin, 500, "Inter", "Medium"},
      {latin, 600, "Inter", "Semi Bold"},
      {latin, 700, "Inter", "Bold"},
      {latin, 800, "Inter", "Extra Bold"},
      {russian, 500, "Inter", "Medium"},
      {russian, 600, "Inter", "Semi Bold"},
      {russian, 800, "Inter", "Extra Bold"},
      {persian, 400, "Noto Sans Arabic", "Regular"},
      {persian, 500, "Noto Sans Arabic", "Regular"},
      {persian, 600, "Noto Sans Arabic", "Bold"},
      {persian, 800, "Noto Sans Arabic", "Bold"},
      {chinese, 500, "Noto Sans CJK SC", "Regular"},
      {chinese, 600, "Noto Sans CJK SC", "Bold"},
      {chinese, 800, "Noto Sans CJK SC", "Bold"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    QTextLayout layout(text, textFont(16, c.weight));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_EQ(runs.size(), 1) << c.text << " " << c.weight;
    const QRawFont face = runs.front().rawFont();
    EXPECT_EQ(face.familyName(), QLatin1String(c.family)) << c.text << " " << c.weight;
    EXPECT_EQ(face.styleName(), QLatin1String(c.face)) << c.text << " " << c.weight;
  }
}

// A gap between the letters of a joining script would cut its words apart.
TEST(StyleTest, LetterSpacingIsLeftOutOfJoiningScriptsOnly) {
  struct Case {
    const char* text;
    double spacing;
  };
  const Case cases[] = {
      {"GO!", 1.5},
      {"\u0628\u0631\u0648!", 0.0},            // Persian
      {"VPN \u0631\u0648\u0634\u0646", 0.0},  // Persian with a Latin word
      {"\u5F00\u59CB", 1.5},                    // Chinese
      {"\u041F\u0423\u0421\u041A", 1.5},      // Russian
      {"", 1.5},
  };
  for (const Case& c : cases) {
    const QFont font = fontForText(textFont(18, 700, 1.5), QString::fromUtf8(c.text));
    EXPECT_DOUBLE_EQ(font.letterSpacing(), c.spacing) << c.text;
  }
}

TEST(StyleTest, WithOpacityReplacesTheAlpha) {
  EXPECT_EQ(withOpacity(argb(0x80FF0000), 0.38).alpha(), qRound(0.38 * 255));
  EXPECT_EQ(withOpacity(argb(0x80FF0000), 1.0).red(), 255);
}

}  // namespace
}  // namespace quenvex::ui
