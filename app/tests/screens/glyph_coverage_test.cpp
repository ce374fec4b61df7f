// Every character the screens can show has a glyph in the fonts the look
// installs (Inter, Noto Sans Arabic, Noto Sans CJK SC), at every weight the
// screens use: every text of every language's message table, and the fixed
// texts drawn outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QFile>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QStringList>

#include "testing/build_path.h"
#include "ui/style.h"

namespace {

// Texts the screens draw that are not in the message table.
const QStringList kFixedTexts = {
    QStringLiteral("Set a new password"),
    QStringLiteral("Choose a strong password for name@example.com."),
    QStringLiteral("New password"),
    QStringLiteral("Confirm new password"),
    QStringLiteral("UPDATE"),
    QStringLiteral("Password updated. Please sign in."),
    QStringLiteral("That code is no longer valid. Request a new one."),
    QStringLiteral("Two-factor required"),
    QStringLiteral("Verify and sign in"),
    QStringLiteral("Enter the 6-digit code from your authenticator app to finish signing in as a@b.c."),
    QStringLiteral("Invalid or expired code. Try again."),
    QStringLiteral("Enter the 6-digit code from your app."),
    QStringLiteral("••••••••"),
    QStringLiteral("••••••"),
    QStringLiteral("XXXXXX"),
    QStringLiteral("“Track my orders”"),
    QStringLiteral("On it — checking now…"),
    QStringLiteral("No history · No trackers"),
};

const char* const kLanguages[] = {"en", "es", "zh", "fa", "ru"};

QStringList tableTexts(const char* language) {
  QFile file(QString::fromStdString(quenvex_test::build_path(QUENVEX_L10N_DATA_DIR)) +
             QStringLiteral("/%1.json").arg(QLatin1String(language)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
  QStringList texts;
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it.value().isString()) texts << it.value().toString();
  }
  return texts;
}

class GlyphCoverage : public testing::Test {
 protected:
  // A character is drawable when one of the look's families has it at that
  // weight, as the text layout's fallback through them would find it.
  bool drawable(char32_t character) const {
    if (QChar::isSpace(character) || QChar::category(character) == QChar::Other_Format) return true;
    for (const auto& families : fontsByWeight_) {
      const bool found = std::any_of(families.begin(), families.end(),
                                     [character](const QRawFont& font) { return font.supportsCharacter(character); });
      if (!found) return false;
    }
    return true;
  }

  void expectDrawable(const QString& text) const {
    for (char32_t character : text.toUcs4()) {
      EXPECT_TRUE(drawable(character))
          << "U+" << std::hex << static_cast<unsigned>(character) << " in \"" << text.toStdString() << "\"";
    }
  }

 private:
  std::vector<std::vector<QRawFont>> fontsByWeight_ = [] {
    std::vector<std::vector<QRawFont>> byWeight;
    for (int weight : {400, 500, 600, 700, 800}) {
      const QFont look = quenvex::ui::textFont(16, weight);
      std::vector<QRawFont> families;
      for (const QString& family : look.families()) {
        QFont font = look;
        font.setFamilies({family});
        families.push_back(QRawFont::fromFont(font));
      }
      byWeight.push_back(std::move(families));
    }
    return byWeight;
  }();
};

TEST_F(GlyphCoverage, EveryMessageTableTextInEveryLanguage) {
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    const QStringList texts = tableTexts(language);
    EXPECT_GT(texts.size(), 100);
    for (const QString& text : texts) expectDrawable(text);
  }
}

TEST_F(GlyphCoverage, TheFixedTexts) {
  for (const QString& text : kFixedTexts) expectDrawable(text);
}

TEST_F(GlyphCoverage, TheLookPicksInstalledFamilies) {
  const QFont font = quenvex::ui::textFont(14);
  const QStringList families = font.families();
  ASSERT_FALSE(families.isEmpty());
  for (const QString& family : families) {
    EXPECT_EQ(QFontInfo(QFont(family)).family(), family) << family.toStdString() << " is not installed";
  }
}

}  // namespace
