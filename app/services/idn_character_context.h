#pragma once
// Characters that are fine in one place of a host label and a trick in
// another: Japanese and Chinese signs that read as Latin letters or "/"
// in a Latin name, combining marks that hide or change the letter they sit on,
// letters of one language under another country's domain, and the
// invisible joiners, which Persian and Indic names need in their place.
#include "services/idn_label.h"

namespace quenvex::app::idn {

// In a label with Latin letters, a run of Han, Kana, Bopomofo or Hangul
// characters in which every one is a sign that reads as a Latin letter, a
// digit or punctuation ("口口" in "g口口gle", "ノ" in "comノevil", "ㄥ" in
// "paypaㄥ"), between Latin letters or at the label's edge alike; a run that
// holds any other character is a word ("ニュース" in "abcニュース").
bool hasEastAsianRunReadingAsLatin(const Label& label);

// A Kana mark where its script does not use it: "ー" not after a Kana, "ヽ"
// or "ヾ" not after a Katakana, or one Kana's "he" in a word of the other.
bool hasMisplacedKanaMark(const Label& label);

// A combining mark that does not make an ordinary letter: one on a Latin
// letter that has no precomposed form with it ("g" with a line below), a
// dot above "i", "j" or "l", any mark on a dotless "ı", or a Latin-style
// accent on a letter of another script.
bool hasMisleadingCombiningMark(const Label& label);

// Each zero-width non-joiner or joiner stands where IDNA2008 allows it
// (RFC 5892, Appendix A.1 and A.2): after a virama, or a non-joiner between
// letters that join across it ("کتاب‌ها").
bool joinersInContext(const Label& label);

// A letter that only one language writes, under another country's domain:
// "ı" outside .tr and .az, "þ" and "ð" outside .is and .fo, "ə" outside
// .az, and "·" anywhere but between two "l" under .cat.
bool hasLetterForeignToDomain(const Label& label, const Label& topLevelDomain);

// Latin letters beyond a-z mixed with letters of another script
// ("héllo中国"); the spoof checker lets Latin mix with Chinese, Japanese and
// Korean, but only plain Latin.
bool mixesAccentedLatinWithOtherScript(const Label& label);

}  // namespace quenvex::app::idn
