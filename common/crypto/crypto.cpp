/*
 * Wraps libcrypto for AES-256-GCM, SHA-256, HMAC-SHA256, X25519, Ed25519, random bytes and
 * constant-time comparison. Library failures go through check and throw std::runtime_error, while
 * outcomes that depend on the input (a failed tag, an unloadable peer key, a bad signature) return
 * false or nullopt. OpenSSL handles are owned by unique_ptr deleters or by the private Contexts
 * and State structs, so each object frees its handles when destroyed. AesGcm keys its two cipher
 * contexts once and only sets a nonce per call.
 */
#include "crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace quenvex::crypto {

namespace {

// OpenSSL fails these calls only on allocation failure or programming error;
// neither is a condition the caller can act on.
void check(int ok, const char* what) {
  if (ok != 1) throw std::runtime_error(std::string("libcrypto: ") + what);
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Reads 32 bytes from key; type picks X25519 or Ed25519.
Pkey raw_private(int type, const std::uint8_t* key) {
  Pkey k(EVP_PKEY_new_raw_private_key(type, nullptr, key, 32));
  if (!k) throw std::runtime_error("libcrypto: raw private key");
  return k;
}

std::array<std::uint8_t, 32> raw_public_of(EVP_PKEY* k) {
  std::array<std::uint8_t, 32> out{};
  // len is in/out: the buffer size going in, the bytes written coming back.
  std::size_t len = out.size();
  check(EVP_PKEY_get_raw_public_key(k, out.data(), &len), "raw public key");
  return out;
}

}  // namespace

void cleanse(std::span<std::uint8_t> secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

// --- AES-256-GCM ----------------------------------------------------------

struct AesGcm::Contexts {
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  ~Contexts() {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
  }
};

// The key is set once here with no nonce; seal and open each supply one, so a single object serves
// many messages under one key.
AesGcm::AesGcm(const AesKey& key) : ctx_(std::make_unique<Contexts>()) {
  if (!ctx_->enc || !ctx_->dec) throw std::runtime_error("libcrypto: cipher context");
  check(EVP_EncryptInit_ex(ctx_->enc, EVP_aes_256_gcm(), nullptr, key.data(), nullptr), "gcm init");
  check(EVP_DecryptInit_ex(ctx_->dec, EVP_aes_256_gcm(), nullptr, key.data(), nullptr), "gcm init");
}

AesGcm::~AesGcm() = default;

void AesGcm::seal(const GcmNonce& nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out) {
  // GCM ciphertext is as long as the plaintext, so out must hold that plus the tag that follows
  // it.
  if (out.size() < plaintext.size() + kGcmTagLen) throw std::length_error("gcm seal: short output");
  EVP_CIPHER_CTX* c = ctx_->enc;
  int len = 0;
  // Initialising with only a nonce keeps the key and starts a new message.
  check(EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()), "gcm nonce");
  if (!aad.empty())
    check(EVP_EncryptUpdate(c, nullptr, &len, aad.data(), static_cast<int>(aad.size())), "gcm aad");
  check(EVP_EncryptUpdate(c, out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())),
        "gcm encrypt");
  int tail = 0;
  // GCM adds no bytes at final, so the tag lands right after plaintext.size() bytes of ciphertext.
  check(EVP_EncryptFinal_ex(c, out.data() + len, &tail), "gcm final");
  check(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kGcmTagLen, out.data() + plaintext.size()), "gcm tag");
}

bool AesGcm::open(const GcmNonce& nonce, ByteView aad, ByteView sealed, std::span<std::uint8_t> out) {
  // Too short to hold a tag: rejected before out is touched.
  if (sealed.size() < kGcmTagLen) return false;
  const std::size_t body = sealed.size() - kGcmTagLen;
  if (out.size() < body) throw std::length_error("gcm open: short output");
  std::array<std::uint8_t, kGcmTagLen> tag;
  std::memcpy(tag.data(), sealed.data() + body, kGcmTagLen);  // out may alias sealed
  EVP_CIPHER_CTX* c = ctx_->dec;
  int len = 0;
  check(EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()), "gcm nonce");
  if (!aad.empty())
    check(EVP_DecryptUpdate(c, nullptr, &len, aad.data(), static_cast<int>(aad.size())), "gcm aad");
  check(EVP_DecryptUpdate(c, out.data(), &len, sealed.data(), static_cast<int>(body)), "gcm decrypt");
  // The expected tag must be set before final, which is where GCM checks it.
  check(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kGcmTagLen, tag.data()), "gcm tag");
  int tail = 0;
  // On a tag mismatch the plaintext already written to out is wiped before returning false.
  if (EVP_DecryptFinal_ex(c, out.data() + len, &tail) != 1) {
    cleanse(out.first(body));  // never hand out unauthenticated plaintext
    return false;
  }
  return true;
}

Bytes aes256gcm_seal(const AesKey& key, const GcmNonce& nonce, ByteView aad, ByteView plaintext) {
  // The one-shot forms build a new AesGcm, so each call keys fresh contexts.
  Bytes out(plaintext.size() + kGcmTagLen);
  AesGcm(key).seal(nonce, aad, plaintext, out);
  return out;
}

std::optional<Bytes> aes256gcm_open(const AesKey& key, const GcmNonce& nonce, ByteView aad, ByteView sealed) {
  // Checked first so the size subtraction below cannot wrap.
  if (sealed.size() < kGcmTagLen) return std::nullopt;
  Bytes out(sealed.size() - kGcmTagLen);
  if (!AesGcm(key).open(nonce, aad, sealed, out)) return std::nullopt;
  return out;
}

// --- Hashes and MACs --------------------------------------------------------

Digest sha256(ByteView data) {
  Digest out{};
  unsigned int len = 0;
  check(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr), "sha256");
  return out;
}

struct Sha256::State {
  MdCtx ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  check(EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr), "sha256 init");
}

// Copies the running digest state into a new context, so the two objects hash independently
// afterwards.
Sha256::Sha256(const Sha256& other) : state_(std::make_unique<State>()) {
  check(EVP_MD_CTX_copy_ex(state_->ctx.get(), other.state_->ctx.get()), "sha256 copy");
}

Sha256::~Sha256() = default;

void Sha256::update(ByteView data) {
  check(EVP_DigestUpdate(state_->ctx.get(), data.data(), data.size()), "sha256 update");
}

Digest Sha256::peek() const {
  // Finalises a copy, so this object can keep taking update calls after peek.
  Sha256 copy(*this);
  Digest out{};
  unsigned int len = 0;
  check(EVP_DigestFinal_ex(copy.state_->ctx.get(), out.data(), &len), "sha256 final");
  return out;
}

struct HmacSha256::State {
  // Fetched from the default library context; it can be null, which the constructor turns into an
  // exception.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = nullptr;
  ~State() {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
  }
};

HmacSha256::HmacSha256(ByteView key) : state_(std::make_unique<State>()) {
  if (!state_->mac) throw std::runtime_error("libcrypto: HMAC unavailable");
  state_->ctx = EVP_MAC_CTX_new(state_->mac);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_END};
  // An empty key is passed as a pointer to this static byte with length 0, so the key pointer is
  // never null.
  static const std::uint8_t empty = 0;
  check(EVP_MAC_init(state_->ctx, key.empty() ? &empty : key.data(), key.size(), params), "hmac init");
}

HmacSha256::~HmacSha256() = default;

HmacSha256& HmacSha256::update(ByteView data) {
  check(EVP_MAC_update(state_->ctx, data.data(), data.size()), "hmac update");
  return *this;
}

Digest HmacSha256::finish() {
  Digest out{};
  std::size_t len = 0;
  // out.size() caps what final may write; len receives the actual length.
  check(EVP_MAC_final(state_->ctx, out.data(), &len, out.size()), "hmac final");
  return out;
}

// update returns *this, so key, data and finish chain in one expression.
Digest hmac_sha256(ByteView key, ByteView data) { return HmacSha256(key).update(data).finish(); }

// --- Curve25519 ---------------------------------------------------------------

X25519Key x25519_public_from_private(const X25519Key& private_key) {
  // Loads the private scalar and exports the raw public part of the resulting key.
  return raw_public_of(raw_private(EVP_PKEY_X25519, private_key.data()).get());
}

std::optional<X25519Key> x25519_agree(const X25519Key& private_key, const X25519Key& peer_public) {
  Pkey own = raw_private(EVP_PKEY_X25519, private_key.data());
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), 32));
  // A peer key OpenSSL refuses to load gives nullopt rather than an exception.
  if (!peer) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(own.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  // Any failing derive step, or a secret not 32 bytes long, yields nullopt instead of throwing.
  X25519Key out{};
  std::size_t len = out.size();
  // OpenSSL refuses an all-zero shared secret (small-order peer point).
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != out.size())
    return std::nullopt;
  return out;
}

Ed25519PublicKey ed25519_public_from_seed(const Ed25519Seed& seed) {
  return raw_public_of(raw_private(EVP_PKEY_ED25519, seed.data()).get());
}

Ed25519Signature ed25519_sign(const Ed25519Seed& seed, ByteView message) {
  Pkey key = raw_private(EVP_PKEY_ED25519, seed.data());
  MdCtx ctx(EVP_MD_CTX_new());
  Ed25519Signature sig{};
  std::size_t len = sig.size();
  // No digest is named: Ed25519 hashes the message itself, so it is signed whole in one call.
  check(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), "ed25519 sign init");
  check(EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()), "ed25519 sign");
  return sig;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message, const Ed25519Signature& signature) {
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), 32));
  if (!key) return false;
  MdCtx ctx(EVP_MD_CTX_new());
  // Every verify failure, including a setup failure, returns false rather than throwing.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// --- Random and comparison ---------------------------------------------------

void random_bytes(std::span<std::uint8_t> out) {
  // The size goes to OpenSSL as an int.
  check(RAND_bytes(out.data(), static_cast<int>(out.size())), "random bytes");
}

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp's time does not depend on where the bytes differ; only the length check above
  // returns early.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quenvex::crypto
