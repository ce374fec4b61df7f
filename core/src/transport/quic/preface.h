#pragma once
// The single datagram a client may send from its fresh socket before the
// QUIC handshake: 8 to 39 random bytes whose first byte has its high bit
// clear, so no QUIC server mistakes it for a long-header packet.
#include "crypto/bytes.h"
#include "runtime/random.h"

namespace quenvex::transport::quic {

inline constexpr std::size_t kPrefaceMinLen = 8;
inline constexpr std::size_t kPrefaceMaxLen = 39;

Bytes build_preface(runtime::RandomSource& random);

}  // namespace quenvex::transport::quic
