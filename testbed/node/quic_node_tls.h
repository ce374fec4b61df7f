#pragma once
// The TLS half of the testbed's QUIC node: its certificate (right, wrong or
// faulty on purpose), the server-name token check, and what a ClientHello
// offered, read from the raw message.
#include <cstdint>
#include <string>
#include <vector>

#include <gnutls/gnutls.h>

#include "crypto/bytes.h"
#include "runtime/clock.h"

namespace quenvex::testbed {

enum class QuicFault {
  None,
  EcdsaCertificate,    // presents an ECDSA P-256 certificate
  WrongKey,            // an Ed25519 key other than the derived one
  ExpiredCertificate,  // the derived key in a certificate that expired yesterday
  RejectToken,         // refuses every server-name token
  NoAnswer,            // drops every QUIC datagram
};

// What one ClientHello offered.
struct ClientHelloOffer {
  std::string server_name;
  std::vector<std::string> alpn;
  std::vector<std::uint16_t> signature_schemes;
  std::vector<std::uint16_t> versions;
};

// A server session for ngtcp2 with the node's credentials, TLS 1.3 only and
// the carrier's ALPN; null when GnuTLS refuses. The caller owns it.
gnutls_session_t open_node_session(gnutls_certificate_credentials_t credentials);

// Certificate credentials for the node; the caller frees them.
gnutls_certificate_credentials_t make_node_credentials(ByteView server_key, QuicFault fault);

ClientHelloOffer parse_client_hello(const gnutls_datum_t& message);

// Checks "<token>.<suffix>": a 52-character base32 token whose MAC matches
// the server key at some whole second within `window` of now.
bool check_sni_token(const std::string& server_name, ByteView server_key, std::uint64_t now_unix,
                     std::int64_t window);

}  // namespace quenvex::testbed
