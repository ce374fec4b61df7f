#pragma once
// The decoy TLS module's error, with the display texts that the tunnel
// client's log lines and errors carry.
#include <expected>
#include <optional>
#include <string>

#include "crypto/bytes.h"
#include "transport/connection/io_error.h"

namespace quenvex::transport::tls {

class TlsError {
 public:
  enum class Kind {
    ConfigError,
    HandshakeFailed,
    CertificateError,
    IoError,
    Timeout,
    InvalidState,
    DecoyRelay,
  };

  static TlsError config(std::string text) { return {Kind::ConfigError, std::move(text)}; }
  static TlsError handshake(std::string text) { return {Kind::HandshakeFailed, std::move(text)}; }
  static TlsError certificate(std::string text) { return {Kind::CertificateError, std::move(text)}; }
  static TlsError io(IoError e) { return TlsError(std::move(e)); }
  static TlsError timeout() { return {Kind::Timeout, {}}; }
  static TlsError invalid_state(std::string text) { return {Kind::InvalidState, std::move(text)}; }
  static TlsError decoy_relay(Bytes initial_data);

  Kind kind() const { return kind_; }
  // The carried text (empty for IoError, Timeout and DecoyRelay).
  const std::string& text() const { return text_; }
  const std::optional<IoError>& io_error() const { return io_; }
  const Bytes& initial_data() const { return initial_data_; }

  // "TLS handshake failed: ..." and so on.
  std::string display() const;
  // The variant's name and its content: HandshakeFailed("...").
  std::string debug() const;

  friend bool operator==(const TlsError&, const TlsError&) = default;

 private:
  TlsError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  explicit TlsError(IoError e) : kind_(Kind::IoError), io_(std::move(e)) {}

  Kind kind_;
  std::string text_;
  std::optional<IoError> io_;
  Bytes initial_data_;
};

template <typename T>
using TlsResult = std::expected<T, TlsError>;

std::string_view kind_name(TlsError::Kind kind);

}  // namespace quenvex::transport::tls
