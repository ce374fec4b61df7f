#pragma once
// The handshake's keyed computations: the decoy tags, the TLS 1.2 PRF and
// the key block split. Pure functions over bytes.
#include <array>
#include <cstdint>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/crypto.h"
#include "transport/tls/handshake_messages.h"

namespace quenvex::transport::tls {

using DecoyNonce = std::array<std::uint8_t, 16>;
using DecoyTag = std::array<std::uint8_t, 16>;
using VerifyData = std::array<std::uint8_t, 12>;

inline constexpr std::size_t kMasterSecretLen = 48;
inline constexpr std::size_t kKeyBlockLen = 72;

// P_SHA256 of RFC 5246 section 5 over label and seed, cut to `length`.
Bytes prf_sha256(ByteView secret, std::string_view label, ByteView seed, std::size_t length);

// First 16 bytes of HMAC-SHA256(key, label || t as 8 bytes big-endian || nonce).
DecoyTag decoy_random_tag(ByteView key, std::uint64_t unix_seconds, const DecoyNonce& nonce);

// The server's proof of the key: HMAC-SHA256(key, ECDH params (36 bytes) ||
// client random || server random).
crypto::Digest ske_tag(ByteView key, ByteView ske_params, const Random& client_random,
                       const Random& server_random);

}  // namespace quenvex::transport::tls
