#include "services/idn_character_context.h"

#include <initializer_list>
#include <iterator>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "services/idn_skeleton.h"

namespace quenvex::app::idn {
namespace {

// Han, Kana and Bopomofo signs that read as a Latin letter, a digit or
// punctuation and that ICU's table of confusables does not take for ASCII
// (it does "〇", "丶", "丿" and "ノ").
constexpr std::u32string_view kSignsReadingAsLatin =
    // Han: 一 (-) 丨 (|) 乛 七 (t) 丅 (T) 十 (+) 工 (I) 讠 丁 (T) 乀 (\) 乁 亅 (J)
    // 二 (=) 亠 冖 宀 巛 (<<) 丆 丫 (Y) 乂 (x) 丩, 口 (o), 八 (/\), 〆 (x), 匚 (C),
    // 凵 (U), 冂 (n), 乙 (Z).
    U"\u4e00\u4e28\u4e5b\u4e03\u4e05\u5341\u5de5\u8ba0\u4e01\u4e40\u4e41\u4e85\u4e8c\u4ea0"
    U"\u5196\u5b80\u5ddb\u4e06\u4e2b\u4e42\u4e29\u53e3\u516b\u3006\u531a\u51f5\u5182\u4e59"
    // Katakana ロ (o), エ (I), ニ (=), ヘ (^), ハ (/\), メ (x), レ (L), コ (]),
    // フ (7), ン ソ ゾ (/), ー (-), ・ (.); Hiragana へ (^), く (<); the
    // combining voiced sound marks, which read as quote marks.
    U"\u30ed\u30a8\u30cb\u30d8\u30cf\u30e1\u30ec\u30b3\u30d5\u30f3\u30bd\u30be\u30fc\u30fb"
    U"\u3078\u304f\u3099\u309a"
    // Bopomofo ㄧ (-) ㄒ (T) ㄚ (Y) ㄟ (\) ㄨ (X) ㄩ (U) ㄈ (C) ㄖ (O) ㄑ (<)
    // ㄥ (L) ㄇ (n) ㄐ (4), and the extended ㆺ ㆳ ㆲ.
    U"\u3127\u3112\u311a\u311f\u3128\u3129\u3108\u3116\u3111\u3125\u3107\u3110\u31ba\u31b3\u31b2";
constexpr char32_t kProlongedSoundMark = U'\u30fc';  // ー
constexpr std::u32string_view kKatakanaIterationMarks = U"\u30fd\u30fe";
// Hiragana and Katakana "he" (with their voiced forms) look the same.
constexpr std::u32string_view kHiraganaHe = U"\u3078\u3079\u307a";
constexpr std::u32string_view kKatakanaHe = U"\u30d8\u30d9\u30da";

constexpr char32_t kZeroWidthNonJoiner = U'\u200c';
constexpr char32_t kZeroWidthJoiner = U'\u200d';
constexpr uint8_t kViramaCombiningClass = 9;

bool isKana(char32_t c) { return usedWithScript(c, USCRIPT_KATAKANA) || usedWithScript(c, USCRIPT_HIRAGANA); }
bool isEastAsian(char32_t c) {
  return isKana(c) || usedWithScript(c, USCRIPT_HAN) || usedWithScript(c, USCRIPT_BOPOMOFO) ||
         usedWithScript(c, USCRIPT_HANGUL);
}

// The neighbours of label[i]; a missing one (the label's edge) is U'\0'.
char32_t before(const Label& label, size_t i) { return i > 0 ? label[i - 1] : U'\0'; }
char32_t after(const Label& label, size_t i) { return i + 1 < label.size() ? label[i + 1] : U'\0'; }

// ICU's table of confusables takes the sign for ASCII: a Latin letter, a
// digit or punctuation ("〇" reads "O", "丿" "/"). A sign whose skeleton ICU
// cannot make counts as one.
bool skeletonIsAscii(char32_t c) {
  const std::optional<icu::UnicodeString> skeleton = skeletonOf(icu::UnicodeString(static_cast<UChar32>(c)));
  if (!skeleton) return true;
  if (skeleton->isEmpty()) return false;
  for (int32_t i = 0; i < skeleton->length(); ++i) {
    const UChar unit = skeleton->charAt(i);
    if (unit <= u' ' || unit > u'~') return false;
  }
  return true;
}

bool readsAsLatin(char32_t c) { return contains(kSignsReadingAsLatin, c) || skeletonIsAscii(c); }

// "ー" only lengthens a Kana, and "ヽ" and "ヾ" only repeat a Katakana.
bool hasKanaMarkOutOfPlace(const Label& label) {
  for (size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    const char32_t left = before(label, i);
    if (c == kProlongedSoundMark && !isKana(left)) return true;
    if (contains(kKatakanaIterationMarks, c) && !usedWithScript(left, USCRIPT_KATAKANA)) return true;
  }
  return false;
}

// A Hiragana "he" in a Katakana word, or a Katakana "he" in a Hiragana
// word: the reader cannot tell them apart.
bool hasLookalikeHeOfTheOtherKana(const Label& label) {
  const auto otherwiseAll = [&label](std::u32string_view odd, UScriptCode script) {
    bool anyOdd = false;
    for (const char32_t c : label) {
      if (contains(odd, c)) {
        anyOdd = true;
      } else if (!usedWithScript(c, script)) {
        return false;
      }
    }
    return anyOdd && label.size() > 1;
  };
  return otherwiseAll(kHiraganaHe, USCRIPT_KATAKANA) || otherwiseAll(kKatakanaHe, USCRIPT_HIRAGANA);
}

bool isCombiningDiacritic(char32_t c) { return c >= U'\u0300' && c <= U'\u036f'; }

bool isLatinGreekOrCyrillic(char32_t c) {
  return usedWithScript(c, USCRIPT_LATIN) || usedWithScript(c, USCRIPT_GREEK) ||
         usedWithScript(c, USCRIPT_CYRILLIC);
}

UJoiningType joiningType(char32_t c) {
  return static_cast<UJoiningType>(u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE));
}

// RFC 5892's rule for the non-joiner: a letter of joining type L or D before
// it and one of type R or D after it, with transparent ones (marks) between.
bool joinsFromBefore(UJoiningType type) { return type == U_JT_LEFT_JOINING || type == U_JT_DUAL_JOINING; }
bool joinsFromAfter(UJoiningType type) { return type == U_JT_RIGHT_JOINING || type == U_JT_DUAL_JOINING; }

// The joining type of the first character that is not transparent, going
// from label[i] in `step` direction; none past the label's edge.
UJoiningType nextJoiningType(const Label& label, size_t i, std::ptrdiff_t step) {
  for (auto at = static_cast<std::ptrdiff_t>(i) + step; at >= 0 && at < std::ssize(label); at += step) {
    const UJoiningType type = joiningType(label[static_cast<size_t>(at)]);
    if (type != U_JT_TRANSPARENT) return type;
  }
  return U_JT_NON_JOINING;
}

bool joinerInContext(const Label& label, size_t i) {
  if (i > 0 && u_getCombiningClass(static_cast<UChar32>(label[i - 1])) == kViramaCombiningClass) return true;
  if (label[i] == kZeroWidthJoiner) return false;
  return joinsFromBefore(nextJoiningType(label, i, -1)) && joinsFromAfter(nextJoiningType(label, i, +1));
}

bool isOneOf(const Label& topLevelDomain, std::initializer_list<std::u32string_view> domains) {
  for (const std::u32string_view domain : domains) {
    if (topLevelDomain == domain) return true;
  }
  return false;
}

// Catalan's "l·l" (ela geminada) is the one use of the middle dot.
bool middleDotsOnlyBetweenLs(const Label& label, const Label& topLevelDomain) {
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != U'\u00b7') continue;
    if (topLevelDomain != U"cat" || before(label, i) != U'l' || after(label, i) != U'l') return false;
  }
  return true;
}

}  // namespace

bool hasEastAsianRunReadingAsLatin(const Label& label) {
  if (!hasLatinLetter(label)) return false;
  for (size_t i = 0; i < label.size();) {
    if (!isEastAsian(label[i])) {
      ++i;
      continue;
    }
    bool everySignReadsAsLatin = true;
    for (; i < label.size() && isEastAsian(label[i]); ++i) {
      everySignReadsAsLatin = everySignReadsAsLatin && readsAsLatin(label[i]);
    }
    if (everySignReadsAsLatin) return true;
  }
  return false;
}

bool hasMisplacedKanaMark(const Label& label) {
  return hasKanaMarkOutOfPlace(label) || hasLookalikeHeOfTheOtherKana(label);
}

bool hasMisleadingCombiningMark(const Label& label) {
  char32_t base = U'\0';
  for (const char32_t c : label) {
    if (!isCombiningDiacritic(c)) {
      if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) base = c;
      continue;
    }
    if (base == U'\u0131' || base == U'\u0237') return true;
    if (c == U'\u0307' && (base == U'i' || base == U'j' || base == U'l')) return true;
    if (scriptOf(base) == USCRIPT_LATIN) return true;
    if (c <= U'\u0339' && !isLatinGreekOrCyrillic(base)) return true;
  }
  return false;
}

bool joinersInContext(const Label& label) {
  for (size_t i = 0; i < label.size(); ++i) {
    if ((label[i] == kZeroWidthNonJoiner || label[i] == kZeroWidthJoiner) && !joinerInContext(label, i))
      return false;
  }
  return true;
}

bool hasLetterForeignToDomain(const Label& label, const Label& topLevelDomain) {
  const auto has = [&label](char32_t c) { return label.find(c) != Label::npos; };
  if (has(U'\u0131') && !isOneOf(topLevelDomain, {U"tr", U"az"})) return true;
  if ((has(U'\u00fe') || has(U'\u00f0')) && !isOneOf(topLevelDomain, {U"is", U"fo"})) return true;
  if (has(U'\u0259') && topLevelDomain != U"az") return true;
  return !middleDotsOnlyBetweenLs(label, topLevelDomain);
}

bool mixesAccentedLatinWithOtherScript(const Label& label) {
  bool accentedLatin = false;
  for (const char32_t c : label) {
    if (scriptOf(c) == USCRIPT_LATIN && !isAsciiLetter(c)) accentedLatin = true;
  }
  return accentedLatin && scriptsOf(label).size() > 1;
}

}  // namespace quenvex::app::idn
