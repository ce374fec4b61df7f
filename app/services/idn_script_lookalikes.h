#pragma once
// Names written wholly in one script that still read as Latin ("кіт" reads
// "kit"), and the top-level domains that are that script's own.
#include "services/idn_label.h"

namespace quenvex::app::idn {

// Every letter of `label` is of `script` and one of that script's letters
// that look like Latin ones; digits and "-" do not count. False for a
// script without such a set.
bool isMadeOfLatinLookalikes(const Label& label, UScriptCode script);

// `topLevelDomain` (in Unicode, lower case) is a real top-level domain of
// `script`: one written in it ("рф") or the ASCII domain of a country that
// writes it ("ru"). A domain that merely uses the script's letters ("сом")
// is not, nor is any domain of a script not listed.
bool isTopLevelDomainOf(UScriptCode script, const Label& topLevelDomain);

// `label` is all digits (of any script) and characters that look like ASCII
// digits, at least one of them the latter ("੨0" reads "20", "০২" "o2").
bool isDigitLookalike(const Label& label);

}  // namespace quenvex::app::idn
