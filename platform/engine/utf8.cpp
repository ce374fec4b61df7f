#include "engine/utf8.h"

#include <cstdint>

namespace quenvex::engine {
namespace {

bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The bytes one sequence takes, from its lead byte; 0 for a byte that cannot lead.
int sequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The allowed range of the second byte narrows for the leads that could
// otherwise encode overlong forms, surrogates or values past U+10FFFF.
bool secondByteAllowed(std::uint8_t lead, std::uint8_t second) {
  switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return isContinuation(second);
  }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const int length = sequenceLength(*p);
    if (length == 0 || end - p < length) return false;
    if (length > 1 && !secondByteAllowed(p[0], p[1])) return false;
    for (int i = 2; i < length; ++i) {
      if (!isContinuation(p[i])) return false;
    }
    p += length;
  }
  return true;
}

}  // namespace quenvex::engine
