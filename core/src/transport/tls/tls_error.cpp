/*
 * Builds the decoy-relay error and renders any TlsError as text. kind_name gives a kind's bare
 * name, display gives the human message and debug gives a variant-like form. display and debug
 * each switch on the kind, so a new Kind needs a case in both; debug's default case relies on
 * kind_name and the quoted text.
 */
#include "transport/tls/tls_error.h"

#include <fmt/format.h>

namespace quenvex::transport::tls {

// The private constructor takes no bytes, so the error is built with an empty text and the
// captured data is set afterwards.
TlsError TlsError::decoy_relay(Bytes initial_data) {
  TlsError e(Kind::DecoyRelay, {});
  e.initial_data_ = std::move(initial_data);
  return e;
}

std::string_view kind_name(TlsError::Kind kind) {
  switch (kind) {
    case TlsError::Kind::ConfigError: return "ConfigError";
    case TlsError::Kind::HandshakeFailed: return "HandshakeFailed";
    case TlsError::Kind::CertificateError: return "CertificateError";
    case TlsError::Kind::IoError: return "IoError";
    case TlsError::Kind::Timeout: return "Timeout";
    case TlsError::Kind::InvalidState: return "InvalidState";
    case TlsError::Kind::DecoyRelay: return "DecoyRelay";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer; it falls
  // back to the IoError name.
  return "IoError";
}

std::string TlsError::display() const {
  switch (kind_) {
    case Kind::ConfigError: return fmt::format("TLS config error: {}", text_);
    case Kind::HandshakeFailed: return fmt::format("TLS handshake failed: {}", text_);
    case Kind::CertificateError: return fmt::format("Certificate error: {}", text_);
    // An IoError built through io() always carries io_, so the empty fallback covers only a
    // default-moved or otherwise empty optional.
    case Kind::IoError: return fmt::format("IO error: {}", io_ ? io_->display() : "");
    case Kind::Timeout: return "TLS handshake timeout";
    case Kind::InvalidState: return fmt::format("Invalid state: {}", text_);
    case Kind::DecoyRelay: return "Probing connection detected: relay to real SNI server";
  }
  return {};
}

std::string TlsError::debug() const {
  switch (kind_) {
    case Kind::IoError: return fmt::format("IoError({})", io_ ? io_->debug() : "");
    case Kind::Timeout: return "Timeout";
    // The relayed bytes are the peer's own ClientHello, not a secret.
    case Kind::DecoyRelay: return fmt::format("DecoyRelay {{ initial_data: {} }}", to_hex(initial_data_));
    // ConfigError, HandshakeFailed, CertificateError and InvalidState land here, e.g.
    // HandshakeFailed with its text passed through debug_quoted.
    default: return fmt::format("{}({})", kind_name(kind_), debug_quoted(text_));
  }
}

}  // namespace quenvex::transport::tls
