#pragma once
// The receive time handed to the engine with each datagram of a drain. One
// drain hands over dozens of datagrams in a few microseconds, so the clock
// is read once per few of them: a stamp that much older costs ngtcp2
// nothing, while a clock read per datagram showed in the profile.
#include "runtime/clock.h"

namespace quenvex::transport::quic {

class ReceiveStamp {
 public:
  explicit ReceiveStamp(const runtime::Clock& clock) : clock_(clock) {}
  runtime::Instant next() {
    if (count_++ % kDatagramsPerClockRead == 0) at_ = clock_.now();
    return at_;
  }

 private:
  static constexpr unsigned kDatagramsPerClockRead = 16;
  const runtime::Clock& clock_;
  unsigned count_ = 0;
  runtime::Instant at_{};
};

}  // namespace quenvex::transport::quic
