/*
 * Packs a status and a body into one malloc'd buffer for the host, and releases such buffers.
 */
#include "ffi/envelope.h"

#include <cstdlib>
#include <cstring>

namespace quenvex::ffi {

bool write_envelope(std::uint16_t status, ByteView body, std::uint8_t** out, std::size_t* out_len) {
  // Status 404 with a 3-byte body gives 5 bytes: 0x01, 0x94, then the body.
  const std::size_t length = body.size() + 2;
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(length));
  if (buffer == nullptr) return false;
  buffer[0] = static_cast<std::uint8_t>(status >> 8);
  buffer[1] = static_cast<std::uint8_t>(status & 0xff);
  // The copy is skipped for an empty body, whose data pointer may be null.
  if (!body.empty()) std::memcpy(buffer + 2, body.data(), body.size());
  *out = buffer;
  *out_len = length;
  return true;
}

void free_envelope(std::uint8_t* envelope, std::size_t length) {
  // write_envelope never yields a length below 2, so a zero length is taken as nothing to free.
  if (envelope == nullptr || length == 0) return;
  std::free(envelope);
}

}  // namespace quenvex::ffi
