#pragma once
// A host label in code points, and what the look-alike rules ask of a
// character. A label here is one decoded part of a host name, lower case.
#include <set>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace quenvex::app::idn {

using Label = std::u32string;
using Scripts = std::set<UScriptCode>;

inline bool isAsciiLetter(char32_t c) { return c >= U'a' && c <= U'z'; }

// Whether `c` is used with `script`, counting the scripts it is shared by
// (the long vowel mark "ー" is Hiragana and Katakana alike).
inline bool usedWithScript(char32_t c, UScriptCode script) {
  return uscript_hasScript(static_cast<UChar32>(c), script) != 0;
}

inline UScriptCode scriptOf(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_SUCCESS(status) ? script : USCRIPT_INVALID_CODE;
}

// The scripts of `text`'s letters; digits, "-" and combining marks belong to
// none.
inline Scripts scriptsOf(std::u32string_view text) {
  Scripts scripts;
  for (const char32_t c : text) {
    const UScriptCode script = scriptOf(c);
    if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_INVALID_CODE) {
      scripts.insert(script);
    }
  }
  return scripts;
}

inline bool hasLatinLetter(std::u32string_view text) {
  for (const char32_t c : text) {
    if (scriptOf(c) == USCRIPT_LATIN) return true;
  }
  return false;
}

inline bool contains(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

}  // namespace quenvex::app::idn
