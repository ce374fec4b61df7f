/*
 * Maps a locale to a newly built message table. The language list comes from the generated
 * languages.inc, where each entry pairs a code with a factory for the matching AppLocalizations
 * subclass. Each subclass only hands its canonical tag and its catalogue table to the base. Lookup
 * tries zh with script Hans first, then the list, and otherwise returns an error. The delegate
 * answers both support and loading from the same list.
 */
#include "l10n/app_localizations.h"

namespace quenvex {
namespace {

template <class Table>
std::unique_ptr<AppLocalizations> makeTable() {
  return std::make_unique<Table>();
}

struct Language {
  QStringView code;
  std::unique_ptr<AppLocalizations> (*make)();
};

// One entry a data file, as the generator found them.
constexpr Language kLanguages[] = {
#define L10N_LANGUAGE(code, suffix) {code, &makeTable<AppLocalizations##suffix>},
#include "l10n/languages.inc"
#undef L10N_LANGUAGE
};

}  // namespace

const AppLocalizationsDelegate AppLocalizations::delegate;

AppLocalizations::AppLocalizations(QString canonicalLocale, const catalogue::Table& table)
    : canonicalLocale(std::move(canonicalLocale)), m_table(table) {}

AppLocalizations::~AppLocalizations() = default;

QString AppLocalizations::compose(catalogue::Message key,
                                  std::initializer_list<catalogue::Argument> args) const {
  // The key's integer value indexes the table's message array, and the canonical tag passed along
  // picks the plural rules used while composing.
  return catalogue::compose(m_table.messages[static_cast<std::size_t>(key)], canonicalLocale, args);
}

AppLocalizationsEn::AppLocalizationsEn() : AppLocalizations(QStringLiteral("en"), catalogue::tableEn()) {}
AppLocalizationsEs::AppLocalizationsEs() : AppLocalizations(QStringLiteral("es"), catalogue::tableEs()) {}
AppLocalizationsFa::AppLocalizationsFa() : AppLocalizations(QStringLiteral("fa"), catalogue::tableFa()) {}
AppLocalizationsRu::AppLocalizationsRu() : AppLocalizations(QStringLiteral("ru"), catalogue::tableRu()) {}
// Plain zh goes through the protected constructor, so ZhHans can reuse the Chinese table under its
// own tag "zh_Hans".
AppLocalizationsZh::AppLocalizationsZh() : AppLocalizationsZh(QStringLiteral("zh")) {}
AppLocalizationsZh::AppLocalizationsZh(QString canonicalLocale)
    : AppLocalizations(std::move(canonicalLocale), catalogue::tableZh()) {}
AppLocalizationsZhHans::AppLocalizationsZhHans() : AppLocalizationsZh(QStringLiteral("zh_Hans")) {}

LookupResult lookupAppLocalizations(const Locale& locale) {
  const QString& language = locale.languageCode();
  // Checked before the list because the list compares only the language code; the script decides
  // nothing anywhere else.
  if (language == u"zh" && locale.scriptCode() == u"Hans") return std::make_unique<AppLocalizationsZhHans>();
  for (const Language& supported : kLanguages) {
    if (language == supported.code) return supported.make();
  }
  return std::unexpected(
      LocalizationError{QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                                       "Please report this problem together with the configuration of the "
                                       "message-table generator that was used.")
                            .arg(locale.toString())});
}

// Only the language code is compared, so a listed language counts as supported whatever its script
// or country.
bool AppLocalizationsDelegate::isSupported(const Locale& locale) const {
  for (const Language& supported : kLanguages) {
    if (locale.languageCode() == supported.code) return true;
  }
  return false;
}

LookupResult AppLocalizationsDelegate::load(const Locale& locale) const {
  return lookupAppLocalizations(locale);
}

// The tables are fixed data, so a replaced delegate never asks for reloading.
bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const { return false; }

}  // namespace quenvex
