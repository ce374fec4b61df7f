/*
 * Builds the QUIC carrier's server-name token: a random nonce, then a truncated HMAC over the
 * token label, the clock's Unix seconds and that nonce, encoded as lower-case base32 and followed
 * by a dot and the suffix. make_sni_token draws the nonce, calls sni_token_mac and passes the 32
 * raw bytes to base32_lower.
 */
#include "transport/decoy_sni/sni_token.h"

#include <algorithm>

#include "crypto/crypto.h"
#include "transport/peer_constants.h"

namespace quenvex::transport::decoy_sni {

std::string base32_lower(ByteView bytes) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz234567";
  std::string out;
  // One character per 5 bits, rounded up: 32 bytes give (256 + 4) / 5 = 52 characters.
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    // Bits above the ones still pending may pile up, but each index is masked to 5 bits.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 0x1f];
      bits -= 5;
    }
  }
  // Leftover 1 to 4 bits are padded with zeros on the right; one byte 0xff gives index 31 then
  // (0xff << 2) & 0x1f = 28, "74".
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 0x1f];
  return out;
}

std::array<std::uint8_t, kSniMacLen> sni_token_mac(ByteView key, std::uint64_t unix_seconds, ByteView nonce) {
  std::array<std::uint8_t, 8> time_be{};
  // Lowest byte goes into index 7, giving big-endian order.
  for (int i = 7; i >= 0; --i, unix_seconds >>= 8) {
    time_be[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(unix_seconds & 0xff);
  }
  crypto::HmacSha256 mac(key);
  mac.update(as_bytes(kQuicTokenLabel)).update(time_be).update(nonce);
  auto full = mac.finish();
  std::array<std::uint8_t, kSniMacLen> out{};
  // Only the first kSniMacLen bytes of the 32-byte digest are kept.
  std::copy_n(full.begin(), kSniMacLen, out.begin());
  return out;
}

std::string make_sni_token(std::string_view suffix, ByteView key, const runtime::Clock& clock,
                           runtime::RandomSource& random) {
  std::array<std::uint8_t, kSniNonceLen + kSniMacLen> raw{};
  std::span<std::uint8_t> nonce(raw.data(), kSniNonceLen);
  random.fill(nonce);
  auto mac = sni_token_mac(key, clock.unix_seconds(), nonce);
  std::copy(mac.begin(), mac.end(), raw.begin() + kSniNonceLen);
  std::string name = base32_lower(raw);
  name += '.';
  name += suffix;
  return name;
}

}  // namespace quenvex::transport::decoy_sni
