// Properties every table must have, checked over every key.

#include "l10n/app_localizations.h"
#include "l10n_test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>
#include <string>

namespace quenvex {
namespace {

using namespace Qt::StringLiterals;
using test::allTables;
using test::getterTexts;
using test::messageCalls;

// Every table is checked, including the Simplified Chinese one that allTables appends. Plain
// getters and composed messages must both return non-empty text. The key is streamed into each
// failure so the empty entry is named.
TEST(Catalogue, EveryTableAnswersEveryKeyWithText) {
  for (const auto& table : allTables()) {
    SCOPED_TRACE(table->canonicalLocale.toStdString());
    for (const auto& [key, text] : getterTexts(*table)) EXPECT_FALSE(text.isEmpty()) << key;
    for (const auto& call : messageCalls()) {
      const QString text = call.call(*table);
      EXPECT_FALSE(text.isEmpty()) << call.key;
    }
  }
}

// message_list.inc is expanded with L10N_GETTER as nothing and L10N_MESSAGE inserting the name, so
// listed holds only the composed messages. The set comparison fails if a message is listed without
// a call in messageCalls, or if a call names a message that is not listed.
TEST(Catalogue, TheTestCoversEveryComposedMessage) {
  std::set<std::string> listed;
#define L10N_GETTER(name)
#define L10N_MESSAGE(name) listed.insert(#name);
#include "l10n/message_list.inc"
#undef L10N_GETTER
#undef L10N_MESSAGE
  std::set<std::string> called;
  for (const auto& call : messageCalls()) called.insert(call.key);
  EXPECT_EQ(listed, called);
}

// Each marker must occur exactly once. A count of 0 means a translation dropped a placeholder, and
// a count of 2 means it repeated one. This only works because text like "<arg-a>" or "90001"
// cannot come from the template itself.
TEST(Catalogue, ComposedMessagesKeepEveryArgumentInEveryLanguage) {
  for (const auto& table : allTables()) {
    SCOPED_TRACE(table->canonicalLocale.toStdString());
    for (const auto& call : messageCalls()) {
      const QString text = call.call(*table);
      for (const QString& marker : call.markers)
        EXPECT_EQ(text.count(marker), 1) << call.key << ": " << text.toStdString();
    }
  }
}

TEST(Catalogue, SimplifiedChineseIsTheChineseTableUnderItsOwnLocale) {
  const AppLocalizationsZh zh;
  const AppLocalizationsZhHans hans;
  EXPECT_EQ(zh.canonicalLocale, u"zh");
  EXPECT_EQ(hans.canonicalLocale, u"zh_Hans");
  EXPECT_EQ(getterTexts(zh), getterTexts(hans));
  for (const auto& call : messageCalls()) EXPECT_EQ(call.call(zh), call.call(hans)) << call.key;
  // The counts include 0 and a negative value, so plural selection must also agree on edge input.
  for (qint64 count : {0, 1, 2, 5, 21, -3})
    EXPECT_EQ(zh.referralStats(count, count), hans.referralStats(count, count));
}

// The getters return references. The same address from two separate instances shows that the text
// is stored once, outside any table object.
TEST(Catalogue, GettersHandOutTheSameTextObjectEveryTime) {
  const AppLocalizationsEn first;
  const AppLocalizationsEn second;
  EXPECT_EQ(&first.retry(), &first.retry());
  EXPECT_EQ(&first.retry(), &second.retry());
}

TEST(Catalogue, SharedTextsAreEqualWhereTheyMustBe) {
  const AppLocalizationsEn en;
  for (const auto& table : allTables()) {
    SCOPED_TRACE(table->canonicalLocale.toStdString());
    // The product name and the language names read the same in every table.
    EXPECT_EQ(table->appTitle(), u"Quenvex");
    EXPECT_EQ(table->english(), en.english());
    EXPECT_EQ(table->spanish(), en.spanish());
    EXPECT_EQ(table->farsi(), en.farsi());
    EXPECT_EQ(table->russian(), en.russian());
    EXPECT_EQ(table->simplifiedChinese(), en.simplifiedChinese());
    // Separate keys for separate screens, one wording.
    EXPECT_EQ(table->settingsSectionTitle(), table->navSettings());
    EXPECT_EQ(table->aiBackendReserveTitle(), table->skillsReserveAiBackend());
  }
  // Each language name is spelled in its own script, whatever the table.
  EXPECT_EQ(en.english(), u"English");
  EXPECT_EQ(en.spanish(), u"Español");
  EXPECT_EQ(en.farsi(), u"فارسی");
  EXPECT_EQ(en.russian(), u"Русский");
  EXPECT_EQ(en.simplifiedChinese(), u"简体中文");
}

TEST(Catalogue, PersianTextsFollowTheScriptRules) {
  const AppLocalizationsFa fa;
  // Latin digits only inside the names that keep them.
  const QRegularExpression allowedLatin(u"iOS 17|2FA|1Password"_s);
  const QRegularExpression asciiDigit(u"[0-9]"_s);
  // This covers LRM and RLM, the embedding and override marks U+202A to U+202E, and the isolates
  // U+2066 to U+2069.
  const QRegularExpression directionControl(u"[\u200e\u200f\u202a-\u202e\u2066-\u2069]"_s);
  // Only plain getters are checked here. Composed messages take ASCII digits from their inserted
  // numbers.
  for (const auto& [key, text] : getterTexts(fa)) {
    QString rest = text;
    rest.remove(allowedLatin);
    EXPECT_FALSE(rest.contains(asciiDigit)) << key;
    EXPECT_FALSE(text.contains(directionControl)) << key;
    EXPECT_FALSE(text.contains(u',')) << key << " uses a Latin comma";
    EXPECT_FALSE(text.contains(u'?')) << key << " uses a Latin question mark";
  }
}

TEST(Catalogue, ChineseTextsUseFullWidthPunctuation) {
  const AppLocalizationsZh zh;
  // ASCII marks are allowed only inside numbers ("4,000") and list numbers ("1. ").
  const QRegularExpression halfWidth(u"(?<![0-9])[,.!?:;\"]|[,.!?:;\"](?![0-9 ])"_s);
  for (const auto& [key, text] : getterTexts(zh)) {
    EXPECT_FALSE(text.contains(halfWidth)) << key << ": " << text.toStdString();
    // A trailing space is also rejected.
    EXPECT_FALSE(text.endsWith(u' ')) << key;
  }
}

}  // namespace
}  // namespace quenvex
