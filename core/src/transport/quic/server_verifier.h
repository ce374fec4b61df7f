#pragma once
// Authenticates the QUIC server by the Ed25519 key derived from its signing
// key, not by a certificate chain: names, issuer and dates are ignored.
//
// GnuTLS checks the server's CertificateVerify against the key inside the
// certificate and offers us one hook, a verify callback. Accepting only a
// leaf whose key is Ed25519 and equal to `expected_pubkey` therefore gives
// "the handshake is signed by the expected key". The client offers Ed25519
// as its only signature scheme, so a server that can sign only otherwise
// fails the negotiation before the callback runs.
#include <optional>
#include <string>
#include <string_view>

#include <gnutls/gnutls.h>

#include "crypto/crypto.h"

namespace quenvex::transport::quic {

class CarrierServerVerifier {
 public:
  static constexpr std::string_view kTls12Refused = "tls 1.2 not supported by quic carrier";
  static constexpr std::string_view kNotEd25519 = "quic carrier expects ed25519 CertificateVerify";
  static constexpr std::string_view kWrongKey = "quic carrier server auth signature invalid";
  // The one signature scheme offered, in GnuTLS priority syntax.
  static constexpr std::string_view kSignaturePriority = "-SIGN-ALL:+SIGN-EDDSA-ED25519";

  explicit CarrierServerVerifier(const crypto::Ed25519PublicKey& expected_pubkey)
      : expected_pubkey_(expected_pubkey) {}

  const crypto::Ed25519PublicKey& expected_pubkey() const { return expected_pubkey_; }

  // Judges the peer of a finished-enough client session: nullopt accepts,
  // otherwise the reason for refusing.
  std::optional<std::string> check(gnutls_session_t session) const;
  // Judges one DER-encoded leaf certificate.
  std::optional<std::string> check_leaf(const gnutls_datum_t& der) const;

  // CarrierServerVerifier { expected_pubkey: [1, 2, ...] }
  std::string debug() const;

 private:
  crypto::Ed25519PublicKey expected_pubkey_;
};

}  // namespace quenvex::transport::quic
