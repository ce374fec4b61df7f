#pragma once
// UTF-8 well-formedness (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF. Strings from the other side are checked before they are used.
#include <string_view>

namespace quenvex::engine {

bool isValidUtf8(std::string_view text);

}  // namespace quenvex::engine
