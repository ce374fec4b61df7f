#pragma once
// Random choices of the core. Production draws from the operating system;
// tests script the values to pin every branch.
#include <cstdint>
#include <memory>
#include <span>

namespace quenvex::runtime {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;

  virtual std::uint32_t next_u32();
  // Uniform in [0, bound) by rejection sampling of 32-bit values (no modulo
  // bias). bound must be at least 1.
  std::uint32_t below(std::uint32_t bound);
  // Uniform in [low, high], both inclusive.
  std::uint32_t in_range(std::uint32_t low, std::uint32_t high);
};

class SystemRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override;
};

std::shared_ptr<RandomSource> system_random();

}  // namespace quenvex::runtime
