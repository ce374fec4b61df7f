#pragma once
// Comparisons of protocol words (header names, carrier names) that ignore
// the case of ASCII letters only, whatever the locale.
#include <algorithm>
#include <string_view>

namespace quenvex::text {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace quenvex::text
