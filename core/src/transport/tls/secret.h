#pragma once
// Fixed-size key material that wipes itself when dropped or moved from, so
// no stale copy of a key outlives its owner.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/bytes.h"
#include "crypto/crypto.h"

namespace quenvex::transport::tls {

template <std::size_t N>
class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : value_(other.value_), set_(other.set_) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      value_ = other.value_;
      set_ = other.set_;
      other.wipe();
    }
    return *this;
  }
  ~Secret() { wipe(); }

  // Takes exactly N bytes from `bytes`.
  void set(ByteView bytes) {
    std::memcpy(value_.data(), bytes.data(), N);
    set_ = true;
  }
  bool has_value() const { return set_; }
  const std::array<std::uint8_t, N>& value() const { return value_; }
  ByteView view() const { return {value_.data(), set_ ? N : 0}; }
  void wipe() {
    crypto::cleanse(value_);
    set_ = false;
  }

 private:
  std::array<std::uint8_t, N> value_{};
  bool set_ = false;
};

}  // namespace quenvex::transport::tls
