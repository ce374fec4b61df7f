#pragma once
// Hex fixtures for the codec tests.
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/standard_codec.h"

namespace quenvex::engine::test {

inline Bytes hex(std::string_view text) {
  if (text.size() % 2 != 0) throw std::invalid_argument("odd hex fixture");
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::string toHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace quenvex::engine::test
