#include <gtest/gtest.h>

#include <QFontInfo>
#include <QSignalSpy>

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
  EXPECT_EQ(plain.weight(), QFont::Bold) << "no installed family has a semibold face";
  EXPECT_DOUBLE_EQ(plain.letterSpacing(), 0.5);
  EXPECT_EQ(plain.letterSpacingType(), QFont::AbsoluteSpacing);
  EXPECT_EQ(QFontInfo(plain).family(), QStringLiteral("DejaVu Sans"));

  Environment::instance().set(false, 1.2);
  EXPECT_EQ(textFont(15).pixelSize(), 18);
  Environment::instance().set(false, 1.0);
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
