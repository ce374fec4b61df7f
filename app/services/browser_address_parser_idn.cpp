#include "services/browser_address_parser_idn.h"

#include <algorithm>

#include <QStringList>
#include <QUrl>

#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include "services/browser_address_parser_known_domains.h"
#include "services/idn_character_context.h"
#include "services/idn_label.h"
#include "services/idn_script_lookalikes.h"
#include "services/idn_skeleton.h"

// The rule, label by label (a label is the text between two dots):
// 1. An ASCII label is shown as it is.
// 2. Any other label is shown in Unicode only when ICU's spoof checker finds
//    it safe to read: its letters come from one script, or ASCII Latin with
//    the Han-based scripts of Chinese, Japanese or Korean (restriction level
//    "highly restrictive"); every character is one recommended for
//    identifiers (or "-", or a joiner), less those that pass for
//    punctuation and the combining overlays; no repeated marks; one system
//    of digits; no hidden overlays.
// 3. It has none of the characters that are a trick in its place (see
//    idn_character_context.h) and is not made of digits and digit
//    look-alikes.
// 4. A label written wholly in a script other than Latin that reads as
//    Latin (its letters all in that script's set of Latin look-alikes, or
//    its skeleton all ASCII: "аррӏе" reads "apple") is shown in Unicode
//    only under a real top-level domain of its own script: "ѕсоре.рф",
//    "аррӏе.ru", but not "аррӏе.сом".
// A label that fails keeps its "xn--" form; the host's other labels do not
// change.
// 5. A host that passes for a well-known domain it is not, at its end or
//    anywhere inside ("googlé.com", "mail.gооgle.com", "googlé.com.evil.net":
//    their skeletons, marks removed, hold that of "google.com"), or whose
//    skeleton ICU cannot make, keeps its "xn--" form whole.

namespace quenvex::app {
namespace {

using idn::Label;
using idn::toIcu;

// The characters a label may have: those recommended for identifiers and
// those UTS 39 adds for them (the joiners, "・", "·"), less the ones that
// pass for something else.
icu::UnicodeSet allowedCharacters(UErrorCode& status) {
  // ICU's sets are frozen, and so would a copy of one be: add them to a
  // set of our own.
  icu::UnicodeSet allowed;
  const icu::UnicodeSet* recommended = uspoof_getRecommendedUnicodeSet(&status);
  const icu::UnicodeSet* inclusion = uspoof_getInclusionUnicodeSet(&status);
  if (U_FAILURE(status)) return allowed;
  allowed.addAll(*recommended).addAll(*inclusion);
  allowed.add(u'-');
  allowed.add(0x200C, 0x200D);
  // ASCII punctuation has no place in a host label.
  allowed.remove(u'\'');
  allowed.remove(u'.');
  allowed.remove(u':');
  // Combining overlays strike a letter through ("apple̵", "com̸").
  allowed.removeAll(icu::UnicodeSet(UNICODE_STRING_SIMPLE("[:ccc=1:]"), status));
  // Hyphens, apostrophes and a dot that pass for ASCII punctuation; the
  // historic kra, which reads "k".
  for (const UChar32 c : {0x058A, 0x2010, 0x2019, 0x2027, 0x30A0, 0x02BB, 0x02BC, 0x02EC, 0x0138})
    allowed.remove(c);
  // Latin, Greek and Cyrillic letters that hardly any language writes.
  allowed.remove(0x01CD, 0x01DC);
  allowed.remove(0x1C80, 0x1C8F);
  allowed.remove(0x1E00, 0x1E9B);
  allowed.remove(0x1F00, 0x1FFF);
  allowed.remove(0xA640, 0xA69F);
  allowed.remove(0xA720, 0xA7FF);
  return allowed;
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
    const icu::UnicodeSet allowed = allowedCharacters(status);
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

bool isAsciiName(const QString& text) {
  return std::all_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-'); });
}

// The label's skeleton (the prototype letters it looks like) is a name in
// ASCII letters.
bool skeletonIsAsciiName(const QString& label) {
  const std::optional<icu::UnicodeString> skeleton = idn::skeletonOf(toIcu(label));
  return !skeleton || isAsciiName(idn::fromIcu(*skeleton));
}

// Rule 4.
bool passesForLatin(const QString& label, const Label& text, const Label& topLevelDomain) {
  const idn::Scripts scripts = idn::scriptsOf(text);
  if (scripts.size() != 1 || *scripts.begin() == USCRIPT_LATIN) return false;
  const UScriptCode script = *scripts.begin();
  if (!idn::isMadeOfLatinLookalikes(text, script) && !skeletonIsAsciiName(label)) return false;
  return !idn::isTopLevelDomainOf(script, topLevelDomain);
}

bool safeToShow(const QString& label, const Label& topLevelDomain) {
  if (!passesSpoofChecks(label)) return false;
  const Label text = label.toStdU32String();
  if (!idn::joinersInContext(text) || idn::hasLetterForeignToDomain(text, topLevelDomain) ||
      idn::hasMisleadingCombiningMark(text) || idn::mixesAccentedLatinWithOtherScript(text) ||
      idn::hasEastAsianRunReadingAsLatin(text) || idn::hasMisplacedKanaMark(text) ||
      idn::isDigitLookalike(text)) {
    return false;
  }
  return !passesForLatin(label, text, topLevelDomain);
}

}  // namespace

bool joinersInPlace(const QString& host) {
  const QStringList labels = host.split(u'.');
  return std::all_of(labels.begin(), labels.end(),
                     [](const QString& label) { return idn::joinersInContext(label.toStdU32String()); });
}

QString readableHost(const QString& aceHost) { return readableHost(aceHost, WellKnownDomains::shipped()); }

QString readableHost(const QString& aceHost, const WellKnownDomains& wellKnown) {
  if (!aceHost.contains(QStringLiteral("xn--"), Qt::CaseInsensitive)) return aceHost;
  if (!wellKnown.loaded()) return aceHost;
  const QStringList ascii = aceHost.split(u'.');
  const QString decoded = QUrl::fromAce(aceHost.toLatin1(), QUrl::IgnoreIDNWhitelist);
  const QStringList unicode = decoded.split(u'.');
  if (unicode.size() != ascii.size()) return aceHost;
  if (wellKnown.hasRunPassingForListedDomain(decoded.toLower().split(u'.'))) return aceHost;
  const Label topLevelDomain = unicode.last().toStdU32String();
  QStringList shown;
  for (qsizetype i = 0; i < ascii.size(); ++i) {
    const bool decoded = unicode[i] != ascii[i];
    shown << (decoded && safeToShow(unicode[i], topLevelDomain) ? unicode[i] : ascii[i]);
  }
  return shown.join(u'.');
}

}  // namespace quenvex::app
