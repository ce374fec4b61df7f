/*
 * Checks a GnuTLS client session's peer. Only TLS 1.3 is accepted, and only the first certificate
 * the peer sent is judged. check_leaf parses it and requires an Ed25519 key whose raw bytes equal
 * the expected key. Small RAII wrappers free the certificate and the key datum on every return
 * path.
 */
#include "transport/quic/server_verifier.h"

#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gnutls/x509.h>

#include "crypto/bytes.h"

namespace quenvex::transport::quic {

namespace {
struct CrtDeleter {
  void operator()(gnutls_x509_crt_int* c) const { gnutls_x509_crt_deinit(c); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;

struct DatumFree {
  gnutls_datum_t d{nullptr, 0};
  ~DatumFree() { gnutls_free(d.data); }
};
}  // namespace

std::optional<std::string> CarrierServerVerifier::check(gnutls_session_t session) const {
  if (gnutls_protocol_get_version(session) != GNUTLS_TLS1_3) return std::string(kTls12Refused);
  unsigned count = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &count);
  // No certificate at all is reported as the Ed25519 failure.
  if (certs == nullptr || count == 0) return std::string(kNotEd25519);
  return check_leaf(certs[0]);
}

std::optional<std::string> CarrierServerVerifier::check_leaf(const gnutls_datum_t& der) const {
  gnutls_x509_crt_t raw = nullptr;
  if (gnutls_x509_crt_init(&raw) < 0) return std::string(kWrongKey);
  Crt crt(raw);
  if (gnutls_x509_crt_import(crt.get(), &der, GNUTLS_X509_FMT_DER) < 0) {
    return std::string(kWrongKey);
  }
  // A certificate with a key of another type fails here before any byte is compared.
  if (gnutls_x509_crt_get_pk_algorithm(crt.get(), nullptr) != GNUTLS_PK_EDDSA_ED25519) {
    return std::string(kNotEd25519);
  }
  gnutls_ecc_curve_t curve{};
  DatumFree x;
  if (gnutls_x509_crt_get_pk_ecc_raw(crt.get(), &curve, &x.d, nullptr) < 0 ||
      curve != GNUTLS_ECC_CURVE_ED25519) {
    return std::string(kWrongKey);
  }
  // The comparison takes the same time wherever the bytes differ.
  if (!crypto::constant_time_equal(ByteView(x.d.data, x.d.size), expected_pubkey_)) {
    return std::string(kWrongKey);
  }
  return std::nullopt;
}

std::string CarrierServerVerifier::debug() const {
  // The key bytes are printed as decimal numbers separated by commas.
  return fmt::format("CarrierServerVerifier {{ expected_pubkey: [{}] }}", fmt::join(expected_pubkey_, ", "));
}

}  // namespace quenvex::transport::quic
