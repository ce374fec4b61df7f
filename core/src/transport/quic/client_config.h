#pragma once
// The TLS side of the carrier's QUIC client: TLS 1.3 only, Ed25519 only,
// ALPN "h3", no client certificate, and the server checked by
// CarrierServerVerifier. Immutable once built; shared by its connections.
#include <memory>
#include <string>
#include <string_view>

#include <gnutls/gnutls.h>

#include "transport/peer_constants.h"

#include "crypto/bytes.h"
#include "transport/quic/quic_error.h"
#include "transport/quic/server_verifier.h"

namespace quenvex::transport::quic {

inline constexpr std::string_view kCarrierAlpn = kQuicAlpn;

class QuicClientConfig {
 public:
  // The carrier's: ALPN "h3", the server judged by `verifier`.
  QuicClientConfig(gnutls_certificate_credentials_t credentials, gnutls_priority_t priority,
                   std::shared_ptr<const CarrierServerVerifier> verifier);
  // Without a verifier GnuTLS judges the server: a chain to `credentials`'
  // trust and a certificate for the server name. `alpn` may be empty (none
  // offered). Takes ownership of both handles.
  QuicClientConfig(gnutls_certificate_credentials_t credentials, gnutls_priority_t priority,
                   std::shared_ptr<const CarrierServerVerifier> verifier, std::string alpn);
  ~QuicClientConfig();
  QuicClientConfig(const QuicClientConfig&) = delete;
  QuicClientConfig& operator=(const QuicClientConfig&) = delete;

  const std::shared_ptr<const CarrierServerVerifier>& verifier() const { return verifier_; }

  // Applies priorities, credentials and ALPN to a fresh client session.
  // The verify callback is the caller's (it must reach the connection).
  // Returns a GnuTLS error code, 0 on success.
  int apply(gnutls_session_t session) const;
  // A configured client session for ngtcp2 announcing `server_name`; the
  // caller owns it. A refusal is the Connect kind with GnuTLS's text.
  // Without a verifier the session keeps a pointer to `server_name` (the
  // name it checks): it must outlive the session.
  QuicResult<gnutls_session_t> open_session(const std::string& server_name) const;

 private:
  gnutls_certificate_credentials_t credentials_;
  gnutls_priority_t priority_;
  std::shared_ptr<const CarrierServerVerifier> verifier_;
  std::string alpn_;
};

// Both ends of a carrier connection: TLS 1.3 only, without the middlebox
// compatibility records QUIC has no use for.
inline constexpr std::string_view kTls13OnlyPriority =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3";

// The GnuTLS priority string of the carrier's client.
std::string client_priority();

QuicResult<std::shared_ptr<const QuicClientConfig>> client_config(ByteView server_key);

}  // namespace quenvex::transport::quic
