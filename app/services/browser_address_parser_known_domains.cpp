#include "services/browser_address_parser_known_domains.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <QFile>
#include <QUrl>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "services/idn_skeleton.h"

namespace quenvex::app {
namespace {

constexpr const char* kShippedList = ":/quenvex/well_known_domains.txt";

// Letters that pass for ASCII letters or digits which ICU's table of
// confusables maps to no ASCII letter (it takes "м" for "ʍ", "н" for "ʜ",
// leaves "щ", "ŋ" and "ß" as they are). One choice each where a letter
// could pass for two ("œ" for "ce" or "oe").
const std::unordered_map<char32_t, std::string_view>& asciiLookalikes() {
  // clang-format off
  static const std::unordered_map<char32_t, std::string_view> letters{
      // Latin.
      {U'ĸ', "k"}, {U'ŋ', "n"}, {U'ƅ', "b"}, {U'þ', "p"}, {U'ß', "b"}, {U'œ', "ce"},
      // Cyrillic.
      {U'б', "6"}, {U'в', "b"}, {U'з', "3"}, {U'к', "k"}, {U'м', "m"}, {U'н', "h"}, {U'п', "n"}, {U'т', "t"},
      {U'ш', "w"}, {U'щ', "w"}, {U'ь', "b"}, {U'ы', "bl"}, {U'є', "e"}, {U'ћ', "h"}, {U'ґ', "r"}, {U'ҍ', "b"},
      {U'ҏ', "p"}, {U'ҙ', "3"}, {U'қ', "k"}, {U'ҝ', "k"}, {U'ҟ', "k"}, {U'ҡ', "k"}, {U'ң', "h"}, {U'ҥ', "h"},
      {U'ҫ', "c"}, {U'ҭ', "t"}, {U'ұ', "y"}, {U'ҳ', "x"}, {U'ҽ', "e"}, {U'ҿ', "e"}, {U'ӄ', "k"}, {U'ӈ', "h"},
      {U'ӊ', "h"}, {U'ӎ', "m"}, {U'ӕ', "ae"}, {U'ӡ', "3"}, {U'ӻ', "f"}, {U'ӽ', "x"}, {U'ӿ', "x"}, {U'ԋ', "h"},
      {U'ԏ', "t"}, {U'ԟ', "k"}, {U'ԥ', "n"}, {U'ԧ', "h"}, {U'ԩ', "h"},
      // Myanmar and Thai.
      {U'င', "c"}, {U'ၔ', "e"}, {U'ဌ', "g"}, {U'၂', "j"}, {U'ก', "n"},
  };
  // clang-format on
  return letters;
}

// Decomposed, without its non-spacing marks ("ġ" is "g", ICU's "d̵" is "d").
icu::UnicodeString withoutMarks(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  const icu::UnicodeString decomposed = nfd->normalize(text, status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
  }
  return kept;
}

icu::UnicodeString withAsciiLookalikesReplaced(const icu::UnicodeString& text) {
  const auto& letters = asciiLookalikes();
  icu::UnicodeString replaced;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    const auto found = letters.find(static_cast<char32_t>(c));
    if (found == letters.end()) {
      replaced.append(c);
    } else {
      replaced.append(icu::UnicodeString::fromUTF8(found->second));
    }
  }
  return replaced;
}

bool isAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Listed domains are compared by their whole name, so the deepest ending
// worth looking at has as many labels as the longest of them.
qsizetype labelCount(const QString& domain) { return domain.count(u'.') + 1; }

}  // namespace

const WellKnownDomains& WellKnownDomains::shipped() {
  static const WellKnownDomains list = fromFile(QString::fromLatin1(kShippedList));
  return list;
}

WellKnownDomains WellKnownDomains::fromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return WellKnownDomains();
  QStringList domains;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    const QString domain = line.section(u'#', 0, 0).trimmed();
    if (!domain.isEmpty()) domains << domain;
  }
  return WellKnownDomains(domains);
}

WellKnownDomains::WellKnownDomains(const QStringList& domains) : loaded_(true) {
  for (const QString& written : domains) {
    // As readableHost decodes a host: lower case, in Unicode.
    const QString lower = written.toLower();
    const QString domain = isAscii(lower) ? QUrl::fromAce(lower.toLatin1(), QUrl::IgnoreIDNWhitelist)
                                          : lower.normalized(QString::NormalizationForm_C);
    if (!domain.contains(u'.')) continue;
    QStringList skeletons;
    for (const QString& label : domain.split(u'.')) skeletons << skeleton(label);
    domains_.insert(domain);
    skeletons_.insert(skeletons.join(u'.'));
    longest_ = std::max(longest_, labelCount(domain));
  }
}

QString WellKnownDomains::skeleton(const QString& label) {
  const icu::UnicodeString text = withAsciiLookalikesReplaced(withoutMarks(idn::toIcu(label)));
  return idn::fromIcu(withoutMarks(idn::skeletonOf(text).value_or(text)));
}

bool WellKnownDomains::endingPassesForListedDomain(const QStringList& labels) const {
  QString ending;
  QString endingSkeleton;
  bool asciiEnding = true;
  const qsizetype deepest = std::max<qsizetype>(0, labels.size() - longest_);
  for (qsizetype i = labels.size() - 1; i >= deepest; --i) {
    const QString& label = labels[i];
    const bool last = i == labels.size() - 1;
    ending = last ? label : label + u'.' + ending;
    endingSkeleton = last ? skeleton(label) : skeleton(label) + u'.' + endingSkeleton;
    asciiEnding = asciiEnding && isAscii(label);
    // An ASCII name is what it says it is.
    if (last || asciiEnding) continue;
    if (skeletons_.contains(endingSkeleton) && !domains_.contains(ending)) return true;
  }
  return false;
}

}  // namespace quenvex::app
