#include "services/browser_address_parser_known_domains.h"

#include <algorithm>
#include <optional>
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

// Decomposed, without its non-spacing marks ("ġ" is "g", ICU's "d̵" is "d");
// nothing when ICU cannot decompose it.
std::optional<QString> withoutMarks(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString decomposed = nfd->normalize(idn::toIcu(text), status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
  }
  return idn::fromIcu(kept);
}

QString withAsciiLookalikesReplaced(const QString& text) {
  const auto& letters = asciiLookalikes();
  QString replaced;
  for (const char32_t c : text.toStdU32String()) {
    const auto found = letters.find(c);
    if (found == letters.end()) {
      replaced.append(QString::fromUcs4(&c, 1));
    } else {
      replaced.append(QLatin1StringView(found->second.data(), static_cast<qsizetype>(found->second.size())));
    }
  }
  return replaced;
}

std::optional<QString> icuConfusableSkeleton(const QString& text) {
  const std::optional<icu::UnicodeString> skeleton = idn::skeletonOf(idn::toIcu(text));
  if (!skeleton) return std::nullopt;
  return idn::fromIcu(*skeleton);
}

bool isAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Listed domains are compared by their whole name, so the deepest ending
// worth looking at has as many labels as the longest of them.
qsizetype labelCount(const QString& domain) { return domain.count(u'.') + 1; }

// A run of labels is a domain at the host's end, or inside it when at least
// two labels follow, a name of their own ("googlé.com" in
// "googlé.com.evil.net"). One label left is a suffix the run ends in:
// "gıthub.com.tr" is a name under "com.tr", not "gıthub.com".
bool endsOrLeavesARegistrableName(qsizetype labelCount, qsizetype lastOfRun) {
  const qsizetype following = labelCount - 1 - lastOfRun;
  return following == 0 || following >= 2;
}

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

WellKnownDomains::WellKnownDomains(const QStringList& domains)
    : WellKnownDomains(domains, &icuConfusableSkeleton) {}

WellKnownDomains::WellKnownDomains(const QStringList& domains, ConfusableSkeleton confusableSkeleton)
    : confusableSkeleton_(confusableSkeleton), loaded_(true) {
  for (const QString& written : domains) {
    // As readableHost decodes a host: lower case, in Unicode.
    const QString lower = written.toLower();
    const QString domain = isAscii(lower) ? QUrl::fromAce(lower.toLatin1(), QUrl::IgnoreIDNWhitelist)
                                          : lower.normalized(QString::NormalizationForm_C);
    if (!domain.contains(u'.')) continue;
    QStringList skeletons;
    for (const QString& label : domain.split(u'.')) {
      const std::optional<QString> labelSkeleton = skeleton(label);
      // A list that cannot be compared with tells no host apart.
      if (!labelSkeleton) {
        loaded_ = false;
        return;
      }
      skeletons << *labelSkeleton;
    }
    domains_.insert(domain);
    skeletons_.insert(skeletons.join(u'.'));
    longest_ = std::max(longest_, labelCount(domain));
  }
}

std::optional<QString> WellKnownDomains::skeleton(const QString& label) const {
  const std::optional<QString> bare = withoutMarks(label);
  if (!bare) return std::nullopt;
  const std::optional<QString> confusable = confusableSkeleton_(withAsciiLookalikesReplaced(*bare));
  if (!confusable) return std::nullopt;
  return withoutMarks(*confusable);
}

bool WellKnownDomains::hasRunPassingForListedDomain(const QStringList& labels) const {
  QStringList skeletons;
  for (const QString& label : labels) {
    const std::optional<QString> labelSkeleton = skeleton(label);
    if (!labelSkeleton) return true;
    skeletons << *labelSkeleton;
  }
  for (qsizetype first = 0; first < labels.size(); ++first) {
    QString run = labels[first];
    QString runSkeleton = skeletons[first];
    bool asciiRun = isAscii(run);
    const qsizetype end = std::min(labels.size(), first + longest_);
    for (qsizetype last = first + 1; last < end; ++last) {
      run += u'.' + labels[last];
      runSkeleton += u'.' + skeletons[last];
      asciiRun = asciiRun && isAscii(labels[last]);
      // An ASCII name is what it says it is.
      if (asciiRun || !endsOrLeavesARegistrableName(labels.size(), last)) continue;
      if (skeletons_.contains(runSkeleton) && !domains_.contains(run)) return true;
    }
  }
  return false;
}

}  // namespace quenvex::app
