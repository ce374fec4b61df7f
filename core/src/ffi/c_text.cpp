/*
 * Copies a NUL-terminated host string into a std::string, keeping it only when it is valid UTF-8.
 */
#include "ffi/c_text.h"

#include <cstring>

#include "client/api/http_codec.h"
#include "crypto/bytes.h"

namespace quenvex::ffi {

std::optional<std::string> utf8_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  // strlen stops at the first NUL, so bytes after it are never seen.
  std::string copy(text, std::strlen(text));
  if (client::api::utf8_error(as_bytes(copy))) return std::nullopt;
  return copy;
}

}  // namespace quenvex::ffi
