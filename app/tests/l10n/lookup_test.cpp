// Which table a locale gets, and how an unsupported one fails.

#include "l10n/app_localizations.h"
#include "l10n_test_support.h"

#include <gtest/gtest.h>

namespace quenvex {
namespace {

// One parameter row: the input locale and the canonicalLocale the returned table must report.
struct LookupRow {
  Locale locale;
  const char16_t* canonicalLocale;
};

// gtest prints a row by its locale alone.
void PrintTo(const LookupRow& row, std::ostream* out) { PrintTo(row.locale, out); }

class Lookup : public testing::TestWithParam<LookupRow> {};

// The result holds either a table or an error. The ASSERT stops the test before dereferencing a
// failed result, and it prints the error text. The delegate must also accept every locale that
// loads.
TEST_P(Lookup, PicksTheTableByLanguageAndChineseScript) {
  const LookupResult result = lookupAppLocalizations(GetParam().locale);
  ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
  EXPECT_EQ((*result)->canonicalLocale, GetParam().canonicalLocale);
  EXPECT_TRUE(AppLocalizations::delegate.isSupported(GetParam().locale));
}

// The country never matters. Only zh with script Hans selects zh_Hans, so zh_CN without a script
// still gets zh.
INSTANTIATE_TEST_SUITE_P(
    Locales, Lookup,
    testing::Values(LookupRow{Locale(u"en"), u"en"}, LookupRow{Locale(u"en", {}, u"GB"), u"en"},
                    LookupRow{Locale(u"es", {}, u"MX"), u"es"}, LookupRow{Locale(u"fa"), u"fa"},
                    LookupRow{Locale(u"ru", u"Cyrl", u"RU"), u"ru"}, LookupRow{Locale(u"zh"), u"zh"},
                    LookupRow{Locale(u"zh", u"Hans"), u"zh_Hans"},
                    LookupRow{Locale(u"zh", u"Hans", u"CN"), u"zh_Hans"},
                    // Any other script or country is still Chinese.
                    LookupRow{Locale(u"zh", u"Hant", u"TW"), u"zh"},
                    LookupRow{Locale(u"zh", {}, u"CN"), u"zh"}));

// dynamic_cast checks the dynamic class, not just the reported locale. The last check compares two
// results for the same locale by address.
TEST(Lookup, MakesTheDeclaredClass) {
  const auto hans = lookupAppLocalizations(Locale(u"zh", u"Hans"));
  const auto hant = lookupAppLocalizations(Locale(u"zh", u"Hant", u"TW"));
  EXPECT_NE(dynamic_cast<const AppLocalizationsZhHans*>(hans->get()), nullptr);
  EXPECT_EQ(dynamic_cast<const AppLocalizationsZhHans*>(hant->get()), nullptr);
  EXPECT_NE(dynamic_cast<const AppLocalizationsZh*>(hant->get()), nullptr);
  // A new table on every call.
  EXPECT_NE(lookupAppLocalizations(Locale(u"en"))->get(), lookupAppLocalizations(Locale(u"en"))->get());
}

// The locale appears in the text as language_country, joined by an underscore.
TEST(Lookup, UnsupportedLanguageFailsWithTheLocaleInTheText) {
  const LookupResult german = lookupAppLocalizations(Locale(u"de", {}, u"DE"));
  ASSERT_FALSE(german.has_value());
  EXPECT_EQ(german.error().message,
            u"AppLocalizations.delegate failed to load unsupported locale \"de_DE\". "
            u"Please report this problem together with the configuration of the "
            u"message-table generator that was used.");

  // iw_IL is reported as he_IL. The deprecated code is replaced before the support check, on the
  // delegate's own load path as well.
  const LookupResult hebrew = AppLocalizations::delegate.load(Locale(u"iw", {}, u"IL"));
  ASSERT_FALSE(hebrew.has_value());
  EXPECT_TRUE(hebrew.error().message.startsWith(
      u"AppLocalizations.delegate failed to load unsupported locale \"he_IL\"."));
}

// Only the registry's deprecated subtags are replaced: other aliases keep
// their own code, and with it their own failure.
TEST(Lookup, ReplacesOnlyDeprecatedLanguageSubtags) {
  // Each expected name is wrapped in quotes, so "\"he\"" cannot match as part of a longer code.
  const std::vector<std::pair<Locale, const char16_t*>> cases = {
      {Locale(u"iw"), u"\"he\""}, {Locale(u"in"), u"\"id\""},   {Locale(u"ji"), u"\"yi\""},
      {Locale(u"jw"), u"\"jv\""}, {Locale(u"mo"), u"\"ro\""},   {Locale(u"cmn"), u"\"cmn\""},
      {Locale(u"pes"), u"\"pes\""}, {Locale(u"tl"), u"\"tl\""}, {Locale(u"sh"), u"\"sh\""}};
  for (const auto& [locale, named] : cases) {
    SCOPED_TRACE(locale.toString().toStdString());
    const LookupResult result = lookupAppLocalizations(locale);
    ASSERT_FALSE(result.has_value());
    // The message must quote the code after replacement: he for iw, but cmn unchanged.
    EXPECT_TRUE(result.error().message.contains(QStringView(named)));
  }
}

// Script and country never make an unsupported language supported: ar_Arab_IR is rejected. A
// delegate never asks to reload against itself.
TEST(Delegate, SupportsTheFiveLanguagesWhateverTheScriptOrCountry) {
  const AppLocalizationsDelegate& delegate = AppLocalizations::delegate;
  EXPECT_TRUE(delegate.isSupported(Locale(u"zh", u"Hant", u"HK")));
  EXPECT_TRUE(delegate.isSupported(Locale(u"en", u"Latn", u"US")));
  EXPECT_FALSE(delegate.isSupported(Locale(u"de")));
  EXPECT_FALSE(delegate.isSupported(Locale(u"ar", u"Arab", u"IR")));
  EXPECT_FALSE(delegate.shouldReload(delegate));

  const LookupResult loaded = delegate.load(Locale(u"ru"));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ((*loaded)->canonicalLocale, u"ru");
}

// toString joins only the parts that are present, so en with no script and country US gives en_US.
// languageCode already reflects the replacement.
TEST(Locale, KeepsAbsentPartsAbsentAndReplacesDeprecatedLanguages) {
  EXPECT_EQ(Locale(u"zh").toString(), u"zh");
  EXPECT_EQ(Locale(u"zh", u"Hant", u"TW").toString(), u"zh_Hant_TW");
  EXPECT_EQ(Locale(u"en", {}, u"US").toString(), u"en_US");
  EXPECT_EQ(Locale(u"iw").languageCode(), u"he");
  EXPECT_EQ(Locale(u"in").languageCode(), u"id");
  EXPECT_TRUE(Locale(u"zh").scriptCode().isEmpty());
}

}  // namespace
}  // namespace quenvex
