#include "services/idn_script_lookalikes.h"

#include <algorithm>
#include <array>

namespace quenvex::app::idn {
namespace {

struct ScriptLookalikes {
  UScriptCode script;
  // Lower-case letters of the script that pass for Latin letters or digits.
  std::u32string_view latinLookalikes;
  // The script's own top-level domains, in Unicode, separated by spaces.
  std::u32string_view topLevelDomains;
};

// Lists of letters kept short on purpose: letters that read as Latin in
// common fonts, so that ordinary words of the script stay readable.
const std::array<ScriptLookalikes, 19> kScripts{{
    {USCRIPT_CYRILLIC, U"аԁеԍһіјӏорсԛѕԝхуъьыюҽпгѵѡвкмнтшєїёүҳӽӿґғҫұԃԋԗҏ",
     // Countries that write Cyrillic, and the domains in Cyrillic letters.
     U"bg by kg kz mk mn rs ru su tj ua uz "
     U"рф бел укр қаз срб мкд мон бг ею рус сайт онлайн орг ком дети москва католик"},
    {USCRIPT_GREEK, U"αβγεηικνορτυχωϼ", U"gr cy ελ ευ"},
    {USCRIPT_ARMENIAN, U"ագզէլհյոսւօռքց", U"am հայ"},
    {USCRIPT_GEORGIAN, U"იოყძხჽჿ", U"ge გე"},
    {USCRIPT_HEBREW, U"דוחיןסװײ", U"il ישראל קום"},
    {USCRIPT_ETHIOPIC, U"ሀሠሰስበነተከዐዕዘጠፐ", U"et er ኢትዮጵያ"},
    {USCRIPT_MYANMAR, U"ခဂငထပဝ၀၂ၔၜ\u1090\u1091\u1095\u1096\u1097", U"mm မြန်မာ"},
    {USCRIPT_THAI, U"ทนบพรหเแ๐ดลปฟม", U"th ไทย"},
    {USCRIPT_LAO, U"ພຣບຟຮ໐", U"la ລາວ"},
    // Arabic letters are not listed, but a few words pass for Latin by their
    // skeleton ("ها" reads "ol").
    {USCRIPT_ARABIC, U"",
     U"ae af bh dz eg iq ir jo kw lb ly ma mr om pk ps qa sa sd sy tn ye "
     U"ایران السعودية امارات مصر قطر الاردن المغرب الجزائر تونس سورية عراق فلسطين عمان پاکستان السودان "
     U"اليمن مليسيا بھارت البحرين موريتانيا شبكة موقع عرب كوم بازار همراه"},
    // Indic scripts: digits and signs that read as Latin letters or digits.
    {USCRIPT_BENGALI, U"০৭", U""},
    {USCRIPT_DEVANAGARI, U"ऽ०ॱ", U""},
    {USCRIPT_GUJARATI, U"ડટ૦૧", U""},
    {USCRIPT_GURMUKHI, U"੦੧", U""},
    {USCRIPT_KANNADA, U"ಽ೦೧", U""},
    {USCRIPT_MALAYALAM, U"ടഠധനറ൦", U""},
    {USCRIPT_ORIYA, U"ଠ୦୮", U""},
    {USCRIPT_TAMIL, U"டப௦", U""},
    {USCRIPT_TELUGU, U"౦౧", U""},
}};

const ScriptLookalikes* lookalikesOf(UScriptCode script) {
  const auto found = std::find_if(kScripts.begin(), kScripts.end(),
                                  [script](const ScriptLookalikes& entry) { return entry.script == script; });
  return found == kScripts.end() ? nullptr : &*found;
}

constexpr std::u32string_view kDigitLookalikes = U"θ२২੨૨೩೭շзҙӡउওਤ੩૩౩ဒვპკੜ੫丩ㄐճ৪੪୫૭୨౨";

}  // namespace

bool isMadeOfLatinLookalikes(const Label& label, UScriptCode script) {
  const ScriptLookalikes* lookalikes = lookalikesOf(script);
  if (!lookalikes) return false;
  bool anyLetter = false;
  for (const char32_t c : label) {
    if (scriptOf(c) != script) continue;
    if (!contains(lookalikes->latinLookalikes, c)) return false;
    anyLetter = true;
  }
  return anyLetter;
}

bool isTopLevelDomainOf(UScriptCode script, const Label& topLevelDomain) {
  const ScriptLookalikes* lookalikes = lookalikesOf(script);
  if (!lookalikes) return false;
  std::u32string_view domains = lookalikes->topLevelDomains;
  while (!domains.empty()) {
    const size_t end = std::min(domains.find(U' '), domains.size());
    if (domains.substr(0, end) == topLevelDomain) return true;
    domains.remove_prefix(std::min(end + 1, domains.size()));
  }
  return false;
}

bool isDigitLookalike(const Label& label) {
  bool anyLookalike = false;
  for (const char32_t c : label) {
    if (contains(kDigitLookalikes, c)) {
      anyLookalike = true;
    } else if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) {
      return false;
    }
  }
  return anyLookalike;
}

}  // namespace quenvex::app::idn
