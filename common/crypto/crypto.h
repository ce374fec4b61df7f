#pragma once
// Thin wrappers over OpenSSL libcrypto: the primitives the carriers and the
// server directory need, with fixed-size types so misuse fails to compile.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "crypto/bytes.h"

namespace quenvex::crypto {

inline constexpr std::size_t kAesKeyLen = 32;
inline constexpr std::size_t kGcmNonceLen = 12;
inline constexpr std::size_t kGcmTagLen = 16;

using AesKey = std::array<std::uint8_t, kAesKeyLen>;
using GcmNonce = std::array<std::uint8_t, kGcmNonceLen>;
using Digest = std::array<std::uint8_t, 32>;
using X25519Key = std::array<std::uint8_t, 32>;
using Ed25519Seed = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Wipes a secret buffer in a way the optimiser keeps.
void cleanse(std::span<std::uint8_t> secret);

// --- AES-256-GCM ----------------------------------------------------------

// One key, many records: the cipher contexts are made once and reused, so a
// sealed record costs no allocation beyond the output buffer.
class AesGcm {
 public:
  explicit AesGcm(const AesKey& key);
  ~AesGcm();
  AesGcm(const AesGcm&) = delete;
  AesGcm& operator=(const AesGcm&) = delete;

  // Writes ciphertext then the 16-byte tag to `out`, which must hold
  // plaintext.size() + 16 bytes. `out` may alias `plaintext`.
  void seal(const GcmNonce& nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out);
  // `sealed` is ciphertext followed by the tag; writes sealed.size() - 16
  // bytes to `out` (may alias). False when the tag does not authenticate.
  [[nodiscard]] bool open(const GcmNonce& nonce, ByteView aad, ByteView sealed, std::span<std::uint8_t> out);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> ctx_;
};

Bytes aes256gcm_seal(const AesKey& key, const GcmNonce& nonce, ByteView aad, ByteView plaintext);
std::optional<Bytes> aes256gcm_open(const AesKey& key, const GcmNonce& nonce, ByteView aad, ByteView sealed);

// --- Hashes and MACs --------------------------------------------------------

Digest sha256(ByteView data);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256&) = delete;
  void update(ByteView data);
  // The digest of everything so far; the running state is left untouched.
  Digest peek() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Digest hmac_sha256(ByteView key, ByteView data);

// Incremental HMAC-SHA256 over several pieces.
class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;
  HmacSha256& update(ByteView data);
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// --- Curve25519 ---------------------------------------------------------------

X25519Key x25519_public_from_private(const X25519Key& private_key);
// Fails (nullopt) when the result would be all zero: a small-order peer key.
std::optional<X25519Key> x25519_agree(const X25519Key& private_key, const X25519Key& peer_public);

Ed25519PublicKey ed25519_public_from_seed(const Ed25519Seed& seed);
Ed25519Signature ed25519_sign(const Ed25519Seed& seed, ByteView message);
bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message, const Ed25519Signature& signature);

// --- Random and comparison ---------------------------------------------------

// Fills from the operating system's generator (OpenSSL's DRBG seeded by it).
void random_bytes(std::span<std::uint8_t> out);

// Compares without an early exit; sizes must match to be equal.
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace quenvex::crypto
