#pragma once
// The error of the tunnel client: seven kinds, each carrying the error of
// the layer that failed, with fixed display texts.
#include <expected>
#include <string>
#include <variant>

#include "client/client/flow_failure.h"
#include "proxy/vless/vless.h"
#include "transport/connection/io_error.h"
#include "transport/quic/quic_error.h"
#include "transport/tls/tls_error.h"
#include "transport/xhttp/xhttp_error.h"

namespace quenvex::client {

class ClientError {
 public:
  enum class Kind { Io, Tls, VlessEncoding, VlessParsing, VlessAuth, Xhttp, Quic };
  using Cause = std::variant<transport::IoError, transport::tls::TlsError, proxy::vless::VlessEncodeError,
                             proxy::vless::VlessParseError, proxy::vless::VlessAuthFailureCode,
                             transport::xhttp::XhttpError, transport::quic::QuicCarrierError>;

  template <typename T>
    requires std::is_constructible_v<Cause, T>
  ClientError(T cause) : cause_(std::move(cause)) {}  // NOLINT: every cause converts

  static ClientError io(transport::IoErrorKind kind, std::string message) {
    return ClientError(transport::IoError(kind, std::move(message)));
  }

  Kind kind() const { return static_cast<Kind>(cause_.index()); }
  const Cause& cause() const { return cause_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&cause_);
  }

  bool is_vless_auth() const { return kind() == Kind::VlessAuth; }
  bool is_timed_out() const;
  // What the flow counters need to know.
  FlowFailureKind flow_failure_kind() const;

  // "IO error: ...", "VLESS auth failed with code 0x01", ...
  std::string display() const;
  // The kind's name and the cause's debug text: Io(TimedOut("...")).
  std::string debug() const;

 private:
  Cause cause_;
};

template <typename T>
using ClientResult = std::expected<T, ClientError>;

// Counts a failed tunnel attempt (no-op without metrics).
void record_flow_failure(metrics::NetworkMetrics* metrics, bool is_tcp, const ClientError& error);

}  // namespace quenvex::client
