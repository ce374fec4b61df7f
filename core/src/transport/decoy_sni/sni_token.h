#pragma once
// The time-based server-name token of the QUIC carrier. The proxy server
// recomputes the MAC from the nonce and its clock to recognise our clients.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "runtime/clock.h"
#include "runtime/random.h"

namespace quenvex::transport::decoy_sni {

inline constexpr std::size_t kSniNonceLen = 16;
inline constexpr std::size_t kSniMacLen = 16;
inline constexpr std::size_t kSniTokenChars = 52;  // base32 of 32 bytes, unpadded

// RFC 4648 base32, lower-case alphabet, no "=" fill.
std::string base32_lower(ByteView bytes);

// First 16 bytes of HMAC-SHA256(key, token label || unix seconds (u64 BE) || nonce).
std::array<std::uint8_t, kSniMacLen> sni_token_mac(ByteView key, std::uint64_t unix_seconds, ByteView nonce);

// "<52-char token>.<suffix>". Time comes from `clock` (wall time, 0 before
// the epoch) and the nonce from `random`. Never fails.
std::string make_sni_token(std::string_view suffix, ByteView key, const runtime::Clock& clock,
                           runtime::RandomSource& random);

}  // namespace quenvex::transport::decoy_sni
