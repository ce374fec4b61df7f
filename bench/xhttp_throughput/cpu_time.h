#pragma once
// Process CPU time (user + system) and the wire format both bench programs
// use to report it.
#include <cstdint>

namespace quenvex::bench {

std::uint64_t process_cpu_ns();

inline void put_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}
inline std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace quenvex::bench
