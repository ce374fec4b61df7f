#pragma once
// Text arguments of the C interface.
#include <optional>
#include <string>

namespace quenvex::ffi {

// A copy of the NUL-terminated text at `text`; nothing when it is NULL or
// not valid UTF-8.
std::optional<std::string> utf8_text(const char* text);

}  // namespace quenvex::ffi
