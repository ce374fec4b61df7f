/*
 * Builds the random preface datagram from the given random source.
 */
#include "transport/quic/preface.h"

namespace quenvex::transport::quic {

Bytes build_preface(runtime::RandomSource& random) {
  // The low five bits give 0..31, plus 8.
  const std::size_t len = (random.next_u32() & 31u) + kPrefaceMinLen;
  Bytes preface(len);
  random.fill(preface);
  // Cleared after the fill, which would otherwise overwrite it.
  preface[0] &= 0x7f;
  return preface;
}

}  // namespace quenvex::transport::quic
