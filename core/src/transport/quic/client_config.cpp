/*
 * Builds the GnuTLS client side of the carrier. client_config derives the expected Ed25519 server
 * key, wraps it in a verifier, and allocates the priority and credential handles that
 * QuicClientConfig then owns and frees. open_session makes one configured client session per
 * connection from them.
 */
#include "transport/quic/client_config.h"

#include <exception>

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "transport/quic/server_key.h"

namespace quenvex::transport::quic {

QuicClientConfig::QuicClientConfig(gnutls_certificate_credentials_t credentials, gnutls_priority_t priority,
                                   std::shared_ptr<const CarrierServerVerifier> verifier)
    : QuicClientConfig(credentials, priority, std::move(verifier), std::string(kCarrierAlpn)) {}

QuicClientConfig::QuicClientConfig(gnutls_certificate_credentials_t credentials, gnutls_priority_t priority,
                                   std::shared_ptr<const CarrierServerVerifier> verifier, std::string alpn)
    : credentials_(credentials),
      priority_(priority),
      verifier_(std::move(verifier)),
      alpn_(std::move(alpn)) {}

// The constructors took ownership of both handles; copying is deleted, so each is freed exactly
// once.
QuicClientConfig::~QuicClientConfig() {
  gnutls_priority_deinit(priority_);
  gnutls_certificate_free_credentials(credentials_);
}

int QuicClientConfig::apply(gnutls_session_t session) const {
  // Steps run in order, and the first nonzero GnuTLS code is returned unchanged.
  if (int rv = gnutls_priority_set(session, priority_); rv != 0) return rv;
  if (int rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_); rv != 0) {
    return rv;
  }
  // An empty ALPN offers none and still succeeds.
  if (alpn_.empty()) return 0;
  // gnutls_datum_t takes a non-const pointer. MANDATORY makes the handshake fail when the server
  // does not agree on the protocol.
  gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn_.data())),
                      static_cast<unsigned>(alpn_.size())};
  return gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY);
}

QuicResult<gnutls_session_t> QuicClientConfig::open_session(const std::string& server_name) const {
  gnutls_session_t tls = nullptr;
  // QUIC has no EndOfEarlyData message, so GnuTLS must not expect one.
  if (int rv = gnutls_init(&tls, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA); rv < 0) {
    return std::unexpected(QuicCarrierError::connect(gnutls_strerror(rv)));
  }
  // Each later failure frees the session, so the caller owns nothing on error.
  auto refuse = [&](int rv) {
    gnutls_deinit(tls);
    return std::unexpected(QuicCarrierError::connect(gnutls_strerror(rv)));
  };
  if (int rv = apply(tls); rv < 0) return refuse(rv);
  // ngtcp2's setup gives no GnuTLS code, so it is reported as an internal error.
  if (ngtcp2_crypto_gnutls_configure_client_session(tls) != 0) return refuse(GNUTLS_E_INTERNAL_ERROR);
  if (int rv = gnutls_server_name_set(tls, GNUTLS_NAME_DNS, server_name.data(), server_name.size()); rv < 0) {
    return refuse(rv);
  }
  // With a verifier, GnuTLS does no name check of its own. Without one, GnuTLS checks the chain
  // and the name, keeping this c_str() pointer.
  if (!verifier_) gnutls_session_set_verify_cert(tls, server_name.c_str(), 0);
  return tls;
}

std::string client_priority() {
  // No middlebox compatibility records in QUIC; TLS 1.3 only; the AEADs
  // QUIC packet protection supports; Ed25519 as the only signature scheme.
  return std::string(kTls13OnlyPriority) + ":" + "-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:" +
         std::string(CarrierServerVerifier::kSignaturePriority);
}

QuicResult<std::shared_ptr<const QuicClientConfig>> client_config(ByteView server_key) {
  crypto::Ed25519PublicKey expected{};
  try {
    // Derivation may throw; that becomes the Tls kind.
    expected = derive_server_public_key(server_key);
  } catch (const std::exception& e) {
    return std::unexpected(QuicCarrierError::tls(e.what()));
  }
  auto verifier = std::make_shared<const CarrierServerVerifier>(expected);

  gnutls_priority_t priority = nullptr;
  const std::string prio = client_priority();
  if (int rv = gnutls_priority_init(&priority, prio.c_str(), nullptr); rv < 0) {
    return std::unexpected(QuicCarrierError::tls(gnutls_strerror(rv)));
  }
  gnutls_certificate_credentials_t credentials = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&credentials); rv < 0) {
    // The priority handle is not yet owned by a config, so it is freed here.
    gnutls_priority_deinit(priority);
    return std::unexpected(QuicCarrierError::tls(gnutls_strerror(rv)));
  }
  return std::make_shared<const QuicClientConfig>(credentials, priority, std::move(verifier));
}

}  // namespace quenvex::transport::quic
