#include "runtime/random.h"

#include <array>
#include <cstring>
#include <limits>

#include "crypto/crypto.h"

namespace quenvex::runtime {

std::uint32_t RandomSource::next_u32() {
  std::array<std::uint8_t, 4> b{};
  fill(b);
  std::uint32_t v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

std::uint32_t RandomSource::below(std::uint32_t bound) {
  if (bound <= 1) return 0;
  // Accept only the largest multiple of `bound` that fits, so every residue
  // is equally likely.
  const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() / bound * bound;
  for (;;) {
    std::uint32_t r = next_u32();
    if (r < limit) return r % bound;
  }
}

std::uint32_t RandomSource::in_range(std::uint32_t low, std::uint32_t high) {
  if (high < low) return low;
  const std::uint32_t span = high - low + 1;
  if (span == 0) return next_u32();  // the whole 32-bit range
  return low + below(span);
}

void SystemRandom::fill(std::span<std::uint8_t> out) { crypto::random_bytes(out); }

std::shared_ptr<RandomSource> system_random() {
  static const auto random = std::make_shared<SystemRandom>();
  return random;
}

}  // namespace quenvex::runtime
