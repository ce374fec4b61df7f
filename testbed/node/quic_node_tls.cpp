/*
 * Builds the node's TLS side with GnuTLS: certificate credentials whose self-signed key is derived
 * from the server key or altered on purpose per fault, and server sessions set up for ngtcp2 that
 * use those credentials. It also reads the server name, ALPN list, signature schemes and versions
 * out of a raw ClientHello with GnuTLS's raw extension parser. Finally, it checks a base32
 * server-name token against a MAC over a window of whole seconds. Credentials are made once and
 * then passed to open_node_session for each session.
 */
#include "node/quic_node_tls.h"

#include <gnutls/abstract.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <array>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "crypto/crypto.h"
#include "runtime/guarded.h"
#include "transport/decoy_sni/sni_token.h"
#include "transport/peer_constants.h"
#include "transport/quic/client_config.h"
#include "transport/quic/server_key.h"

namespace quenvex::testbed {

namespace {

// Any negative GnuTLS return becomes an exception naming the step, so the builders below need no
// per-call error paths.
void check(int rv, const char* what) {
  if (rv < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rv));
}

// The seed goes in as the raw private part and its public key as the x coordinate; Ed25519 has no
// y, hence the null.
gnutls_x509_privkey_t ed25519_key(const crypto::Ed25519Seed& seed) {
  auto pub = crypto::ed25519_public_from_seed(seed);
  gnutls_x509_privkey_t key = nullptr;
  check(gnutls_x509_privkey_init(&key), "privkey init");
  gnutls_datum_t x{pub.data(), static_cast<unsigned>(pub.size())};
  gnutls_datum_t k{const_cast<std::uint8_t*>(seed.data()), static_cast<unsigned>(seed.size())};
  check(gnutls_x509_privkey_import_ecc_raw(key, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k), "import ed25519");
  return key;
}

// A fresh random P-256 key on each call, unrelated to the server key.
gnutls_x509_privkey_t ecdsa_key() {
  gnutls_x509_privkey_t key = nullptr;
  check(gnutls_x509_privkey_init(&key), "privkey init");
  check(
      gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
      "generate ecdsa");
  return key;
}

// The certificate is self-signed, so issuer equals subject. A normal certificate runs from an hour
// ago to a day ahead; an expired one ran from two days ago to one day ago.
gnutls_x509_crt_t self_signed(gnutls_x509_privkey_t key, bool expired, gnutls_digest_algorithm_t dig) {
  gnutls_x509_crt_t crt = nullptr;
  check(gnutls_x509_crt_init(&crt), "crt init");
  const std::time_t now = std::time(nullptr);
  const std::array<unsigned char, 4> serial{0x01, 0x02, 0x03, 0x04};
  static constexpr std::string_view kName = "quenvex-testbed";
  check(gnutls_x509_crt_set_version(crt, 3), "version");
  check(gnutls_x509_crt_set_serial(crt, serial.data(), serial.size()), "serial");
  check(gnutls_x509_crt_set_activation_time(crt, expired ? now - 2 * 86400 : now - 3600), "from");
  check(gnutls_x509_crt_set_expiration_time(crt, expired ? now - 86400 : now + 86400), "until");
  check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, kName.data(), kName.size()), "dn");
  check(gnutls_x509_crt_set_key(crt, key), "key");
  check(gnutls_x509_crt_sign2(crt, crt, key, dig, 0), "sign");
  return crt;
}

// Only the lowercase alphabet a–z and 2–7 is accepted, with no padding; any other character,
// uppercase included, gives nullopt. Trailing bits short of a byte are dropped: 52 characters give
// 260 bits, so 32 bytes.
std::optional<Bytes> base32_decode(std::string_view text) {
  Bytes out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'a' && c <= 'z')
      v = c - 'a';
    else if (c >= '2' && c <= '7')
      v = c - '2' + 26;
    else
      return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    // Only the low `bits` bits of the buffer matter, and `bits` stays under 13, so bits shifted
    // out of the 32-bit buffer are never needed.
    if (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  return out;
}

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void read_extension(ClientHelloOffer& offer, unsigned id, const unsigned char* data, unsigned size) {
  // The first entry is read as a 2-byte list length, a type byte and a 2-byte name length at
  // offset 3, with the name at 5. A length that overruns the data leaves the name empty.
  if (id == 0 && size >= 5) {  // server_name: list, type, name
    const unsigned len = be16(data + 3);
    if (5 + len <= size) offer.server_name.assign(reinterpret_cast<const char*>(data + 5), len);
  } else if (id == 16 && size >= 2) {  // ALPN
    // Each entry after the 2-byte list length is a length byte then the name; a truncated entry
    // ends the list.
    for (unsigned i = 2; i < size;) {
      const unsigned len = data[i];
      if (i + 1 + len > size) break;
      offer.alpn.emplace_back(reinterpret_cast<const char*>(data + i + 1), len);
      i += 1 + len;
    }
  } else if (id == 13 && size >= 2) {  // signature_algorithms
    for (unsigned i = 2; i + 1 < size; i += 2) offer.signature_schemes.push_back(be16(data + i));
  } else if (id == 43 && size >= 1) {  // supported_versions
    // Here the list length is a single byte, then 2-byte versions.
    for (unsigned i = 1; i + 1 < size; i += 2) offer.versions.push_back(be16(data + i));
  }
}

int on_extension(void* ctx, unsigned id, const unsigned char* data, unsigned size) {
  return runtime::guarded<GNUTLS_E_INTERNAL_ERROR>([&] {
    read_extension(*static_cast<ClientHelloOffer*>(ctx), id, data, size);
    return 0;
  });
}

}  // namespace

gnutls_session_t open_node_session(gnutls_certificate_credentials_t credentials) {
  gnutls_session_t session = nullptr;
  // QUIC has no EndOfEarlyData message, so GnuTLS must not expect one.
  if (gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA) < 0) return nullptr;
  constexpr auto alpn_name = transport::kQuicAlpn;
  gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn_name.data())),
                      static_cast<unsigned>(alpn_name.size())};
  // The chain stops at the first step that fails; the half-set session is then freed.
  const bool ok =
      gnutls_priority_set_direct(session, transport::quic::kTls13OnlyPriority.data(), nullptr) == 0 &&
      ngtcp2_crypto_gnutls_configure_server_session(session) == 0 &&
      gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials) == 0 &&
      gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY) == 0;
  if (ok) return session;
  gnutls_deinit(session);
  return nullptr;
}

gnutls_certificate_credentials_t make_node_credentials(ByteView server_key, QuicFault fault) {
  gnutls_x509_privkey_t key = nullptr;
  auto dig = GNUTLS_DIG_SHA512;  // what an Ed25519 self-signature takes in GnuTLS
  switch (fault) {
    case QuicFault::EcdsaCertificate:
      key = ecdsa_key();
      dig = GNUTLS_DIG_SHA256;
      break;
    case QuicFault::WrongKey: {
      // A seed built from the server key plus one extra byte gives a key that differs from the
      // derived one but is the same on each run.
      Bytes other(server_key.begin(), server_key.end());
      other.push_back(0x5a);
      key = ed25519_key(crypto::sha256(other));
      break;
    }
    default: {
      auto seed = transport::quic::derive_server_seed(server_key);
      key = ed25519_key(seed);
      crypto::cleanse(seed);
    }
  }
  gnutls_x509_crt_t crt = self_signed(key, fault == QuicFault::ExpiredCertificate, dig);
  gnutls_certificate_credentials_t cred = nullptr;
  check(gnutls_certificate_allocate_credentials(&cred), "credentials");
  // GnuTLS keeps its own copies of the certificate and key, so the locals are freed next.
  check(gnutls_certificate_set_x509_key(cred, &crt, 1, key), "set key");
  gnutls_x509_crt_deinit(crt);
  gnutls_x509_privkey_deinit(key);
  return cred;
}

ClientHelloOffer parse_client_hello(const gnutls_datum_t& message) {
  ClientHelloOffer offer;
  gnutls_ext_raw_parse(&offer, on_extension, &message, GNUTLS_EXT_RAW_FLAG_TLS_CLIENT_HELLO);
  return offer;
}

bool check_sni_token(const std::string& server_name, ByteView server_key, std::uint64_t now_unix,
                     std::int64_t window) {
  const auto dot = server_name.find('.');
  // The first dot must sit exactly at the token length; no dot gives npos, which also fails.
  if (dot != transport::decoy_sni::kSniTokenChars) return false;
  auto raw = base32_decode(std::string_view(server_name).substr(0, dot));
  // The 32 decoded bytes split into a 16-byte nonce and a 16-byte MAC.
  if (!raw || raw->size() != 32) return false;
  const ByteView nonce(raw->data(), 16);
  const ByteView mac(raw->data() + 16, 16);
  // Every whole second from now − window to now + window is tried; window 30 gives 61 candidates.
  // Negative times are skipped.
  for (std::int64_t d = -window; d <= window; ++d) {
    const std::int64_t t = static_cast<std::int64_t>(now_unix) + d;
    if (t < 0) continue;
    auto expected = transport::decoy_sni::sni_token_mac(server_key, static_cast<std::uint64_t>(t), nonce);
    if (crypto::constant_time_equal(expected, mac)) return true;
  }
  return false;
}

}  // namespace quenvex::testbed
