/*
 * Builds message text from segment templates, resolving plural phrases with ICU cardinal rules.
 * compose walks a template's segments in order, appending literals and argument texts and
 * recursing into the form that selectPluralForm picks for each plural phrase. That choice prefers
 * an exact 0/1/2 form and otherwise asks pluralCategory, which loads each locale's rules once into
 * a mutex-guarded cache shared by all callers.
 */
#include "l10n/message_template.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quenvex::catalogue {
namespace {

// Loading plural rules reads ICU data, so each locale's rules are made once.
// PluralRules::select is const and safe to share between threads.
const icu::PluralRules* rulesFor(QStringView locale) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::PluralRules>> cache;

  const std::string name = locale.toString().toStdString();
  const std::lock_guard lock(mutex);
  auto found = cache.find(name);
  // A failed load is cached too, as null, so that locale is not retried and pluralCategory answers
  // Other for it.
  if (found == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(name.c_str()), status));
    if (U_FAILURE(status)) rules.reset();
    found = cache.emplace(name, std::move(rules)).first;
  }
  return found->second.get();
}

// Any keyword other than the five named, "other" included, maps to Other.
PluralCategory categoryFromKeyword(const icu::UnicodeString& keyword) {
  static const std::pair<const char16_t*, PluralCategory> names[] = {
      {u"zero", PluralCategory::Zero}, {u"one", PluralCategory::One},   {u"two", PluralCategory::Two},
      {u"few", PluralCategory::Few},   {u"many", PluralCategory::Many},
  };
  for (const auto& [name, category] : names) {
    if (keyword == name) return category;
  }
  return PluralCategory::Other;
}

bool defines(const PluralPhrase& phrase, PluralCategory category) {
  return !phrase.forms[static_cast<std::size_t>(category)].empty();
}

}  // namespace

PluralCategory pluralCategory(QStringView locale, qint64 count) {
  const icu::PluralRules* rules = rulesFor(locale);
  if (rules == nullptr) return PluralCategory::Other;
  // Formatting the integer exactly keeps the last digits right beyond 2^53,
  // where a conversion to double would not.
  static const icu::number::LocalizedNumberFormatter formatter =
      icu::number::NumberFormatter::withLocale(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::FormattedNumber number = formatter.formatInt(count, status);
  const icu::UnicodeString keyword = rules->select(number, status);
  return U_SUCCESS(status) ? categoryFromKeyword(keyword) : PluralCategory::Other;
}

Template selectPluralForm(const PluralPhrase& phrase, QStringView locale, qint64 count) {
  auto form = [&](PluralCategory category) { return phrase.forms[static_cast<std::size_t>(category)]; };
  // For example, count 1 with a defined One form returns that form even where the locale's rule
  // gives another category. The cast relies on Zero, One and Two being the enum's first three
  // values.
  if (count >= 0 && count <= 2) {
    const auto exact = static_cast<PluralCategory>(count);  // Zero, One, Two
    if (defines(phrase, exact)) return form(exact);
  }
  const PluralCategory category = pluralCategory(locale, count);
  if (defines(phrase, category)) return form(category);
  // For example, with only One, Few and Other defined, a count whose category is Two gets Few
  // rather than Other.
  if (category == PluralCategory::Two && defines(phrase, PluralCategory::Few))
    return form(PluralCategory::Few);
  return form(PluralCategory::Other);
}

namespace {

void append(QString& out, Template message, QStringView locale, std::initializer_list<Argument> args) {
  for (const Segment& segment : message) {
    if (segment.plural != nullptr) {
      // Indices are not checked against the size of args, so the caller's argument order must
      // match the positions the generated template uses.
      const qint64 count = std::data(args)[segment.plural->countArg].count;
      // Recursing lets a selected form hold its own parameters and nested plural phrases, all read
      // from the same args.
      append(out, selectPluralForm(*segment.plural, locale, count), locale, args);
    } else if (segment.arg >= 0) {
      out += std::data(args)[segment.arg].text;
    } else {
      out += segment.literal;
    }
  }
}

}  // namespace

QString compose(Template message, QStringView locale, std::initializer_list<Argument> args) {
  QString out;
  append(out, message, locale, args);
  return out;
}

}  // namespace quenvex::catalogue
