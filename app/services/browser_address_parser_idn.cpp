#include "services/browser_address_parser_idn.h"

#include <algorithm>
#include <set>

#include <QStringList>
#include <QUrl>

#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

// The rule, label by label (a label is the text between two dots):
// 1. An ASCII label is shown as it is.
// 2. Any other label is shown in Unicode only when ICU's spoof checker finds
//    it safe to read: its letters come from one script, or Latin with the
//    Han-based scripts of Chinese, Japanese or Korean (restriction level
//    "highly restrictive"); every character is one recommended for
//    identifiers (or "-"); no invisible characters or repeated marks; one
//    system of digits; no hidden overlays. Latin mixed with Cyrillic
//    ("аpple", its first letter Cyrillic) fails here.
// 3. A label outside the Latin script whose skeleton (the prototype letters
//    it looks like) is all ASCII letters, digits and "-" is whole-script
//    confusable with an ASCII name ("аррӏе", all Cyrillic, reads "apple"). It
//    is shown in Unicode only under a top-level domain of its own script:
//    one written in that script ("сайт.рф"), or for Cyrillic the ASCII
//    domain of a country that writes it.
// A label that fails keeps its "xn--" form; the host's other labels do not
// change. What makes a name look like a known brand (a skeleton check
// against a list of top domains) is left out.

namespace quenvex::app {
namespace {

using Scripts = std::set<UScriptCode>;

// Top-level domains of countries that write Cyrillic, where a name may be
// all Cyrillic letters that look Latin.
const QStringList kCyrillicCountryDomains = {
    QStringLiteral("bg"), QStringLiteral("by"), QStringLiteral("kz"), QStringLiteral("mk"), QStringLiteral("mn"),
    QStringLiteral("rs"), QStringLiteral("ru"), QStringLiteral("su"), QStringLiteral("ua"),
};

icu::UnicodeString toIcu(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// The checker of rule 2; a configured checker is safe to use from any
// thread.
const USpoofChecker* spoofChecker() {
  static const icu::LocalUSpoofCheckerPointer checker([] {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUSpoofCheckerPointer made(uspoof_open(&status));
    uspoof_setRestrictionLevel(made.getAlias(), USPOOF_HIGHLY_RESTRICTIVE);
    uspoof_setChecks(made.getAlias(),
                     USPOOF_RESTRICTION_LEVEL | USPOOF_CHAR_LIMIT | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS |
                         USPOOF_HIDDEN_OVERLAY,
                     &status);
    icu::UnicodeSet allowed(*uspoof_getRecommendedUnicodeSet(&status));
    allowed.add(u'-');
    uspoof_setAllowedUnicodeSet(made.getAlias(), &allowed, &status);
    // A checker that could not be set up finds nothing safe.
    if (U_FAILURE(status)) made.adoptInstead(nullptr);
    return made.orphan();
  }());
  return checker.getAlias();
}

bool passesSpoofChecks(const QString& label) {
  const USpoofChecker* checker = spoofChecker();
  if (!checker) return false;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t failed = uspoof_check2UnicodeString(checker, toIcu(label), nullptr, &status);
  return U_SUCCESS(status) && (failed & USPOOF_ALL_CHECKS) == 0;
}

// The scripts of `text`'s letters; digits, "-" and combining marks belong to
// none.
Scripts scriptsOf(const QString& text) {
  Scripts scripts;
  for (const char32_t codePoint : text.toUcs4()) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(codePoint), &status);
    if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) scripts.insert(script);
  }
  return scripts;
}

bool isAsciiName(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-');
  });
}

// Rule 3's test: the label looks like a name in ASCII letters.
bool looksLikeAsciiName(const QString& label) {
  const USpoofChecker* checker = spoofChecker();
  if (!checker) return true;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString skeleton;
  uspoof_getSkeletonUnicodeString(checker, 0, toIcu(label), skeleton, &status);
  if (U_FAILURE(status)) return true;
  return isAsciiName(QString(reinterpret_cast<const QChar*>(skeleton.getBuffer()), skeleton.length()));
}

bool isOwnScriptDomain(const Scripts& labelScripts, const QString& topLevelDomain) {
  if (scriptsOf(topLevelDomain) == labelScripts) return true;
  return labelScripts == Scripts{USCRIPT_CYRILLIC} && kCyrillicCountryDomains.contains(topLevelDomain);
}

bool safeToShow(const QString& label, const QString& topLevelDomain) {
  if (!passesSpoofChecks(label)) return false;
  const Scripts scripts = scriptsOf(label);
  if (scripts == Scripts{USCRIPT_LATIN} || !looksLikeAsciiName(label)) return true;
  return isOwnScriptDomain(scripts, topLevelDomain);
}

}  // namespace

QString readableHost(const QString& aceHost) {
  if (!aceHost.contains(QStringLiteral("xn--"), Qt::CaseInsensitive)) return aceHost;
  const QStringList ascii = aceHost.split(u'.');
  const QStringList unicode = QUrl::fromAce(aceHost.toLatin1(), QUrl::IgnoreIDNWhitelist).split(u'.');
  if (unicode.size() != ascii.size()) return aceHost;
  QStringList shown;
  for (qsizetype i = 0; i < ascii.size(); ++i) {
    const bool decoded = unicode[i] != ascii[i];
    shown << (decoded && safeToShow(unicode[i], unicode.last()) ? unicode[i] : ascii[i]);
  }
  return shown.join(u'.');
}

}  // namespace quenvex::app
