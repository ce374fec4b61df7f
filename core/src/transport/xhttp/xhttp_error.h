#pragma once
// Errors of the xhttp carrier: the HTTP/2 client's own error, and the
// carrier's error that wraps it with the TLS and request-building failures.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "transport/connection/io_error.h"
#include "transport/tls/tls_error.h"

namespace quenvex::transport::xhttp {

class H2Error {
 public:
  enum class Kind {
    Io,        // the record stream failed
    Protocol,  // the HTTP/2 library or the peer broke the protocol
    Reset,     // the peer reset the stream
    GoAway,    // the peer sent GOAWAY
    Closed,    // the connection ended
  };

  H2Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  static H2Error io(const IoError& e);
  static H2Error library(int nghttp2_code);
  static H2Error reset(std::uint32_t error_code);
  static H2Error go_away(std::uint32_t error_code);
  static H2Error closed(std::string text) { return {Kind::Closed, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // The HTTP/2 error code of a reset or GOAWAY.
  std::optional<std::uint32_t> error_code() const { return error_code_; }
  std::string display() const { return text_; }
  // Io("...") and so on.
  std::string debug() const;

  friend bool operator==(const H2Error&, const H2Error&) = default;

 private:
  Kind kind_;
  std::string text_;
  std::optional<std::uint32_t> error_code_;
};

// The name of an HTTP/2 error code (RFC 9113 section 7).
std::string h2_error_code_name(std::uint32_t code);

class XhttpError {
 public:
  enum class Kind { TlsStream, H2, Http };

  static XhttpError tls_stream(tls::TlsError e) { return XhttpError(std::move(e)); }
  static XhttpError h2(H2Error e) { return XhttpError(std::move(e)); }
  static XhttpError http(std::string text) { return XhttpError(HttpError{std::move(text)}); }

  Kind kind() const { return static_cast<Kind>(cause_.index()); }
  const tls::TlsError* tls_error() const { return std::get_if<tls::TlsError>(&cause_); }
  const H2Error* h2_error() const { return std::get_if<H2Error>(&cause_); }

  // "TLS stream error: ...", "HTTP/2 error: ...", "HTTP error: ...".
  std::string display() const;
  // TlsStream(InvalidState("...")), H2(Closed("...")), Http("...").
  std::string debug() const;

 private:
  struct HttpError {
    std::string text;
  };
  template <typename T>
  explicit XhttpError(T cause) : cause_(std::move(cause)) {}

  std::variant<tls::TlsError, H2Error, HttpError> cause_;
};

template <typename T>
using XhttpResult = std::expected<T, XhttpError>;
template <typename T>
using H2Result = std::expected<T, H2Error>;

}  // namespace quenvex::transport::xhttp
