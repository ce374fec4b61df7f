#pragma once
// The reply envelope handed to the host: the HTTP status as a big-endian
// 16-bit number, then the body. Allocated with malloc, so a host's free of
// the same length (quenvex_api_bytes_free) is all it takes to release it.
#include <cstddef>
#include <cstdint>

#include "crypto/bytes.h"

namespace quenvex::ffi {

// Stores the envelope's address and length in the out arguments; false
// (nothing stored) when it cannot be allocated.
bool write_envelope(std::uint16_t status, ByteView body, std::uint8_t** out, std::size_t* out_len);

void free_envelope(std::uint8_t* envelope, std::size_t length);

}  // namespace quenvex::ffi
