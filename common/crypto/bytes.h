#pragma once
// Byte buffers and hex helpers shared by every module of the core.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenvex {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Lower-case hex of any bytes (for tests and non-secret diagnostics).
std::string to_hex(ByteView bytes);

// Strict hex decoding: even length, digits 0-9 a-f A-F only, high digit first.
std::optional<Bytes> decode_hex(std::string_view text);

}  // namespace quenvex
