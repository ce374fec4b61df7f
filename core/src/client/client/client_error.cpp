#include "client/client/client_error.h"

#include <fmt/format.h>

namespace quenvex::client {

namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

constexpr const char* kKindNames[] = {"Io", "Tls", "VlessEncoding", "VlessParsing",
                                      "VlessAuth", "Xhttp", "Quic"};

}  // namespace

bool ClientError::is_timed_out() const {
  auto io = get<transport::IoError>();
  return io && io->kind() == transport::IoErrorKind::TimedOut;
}

FlowFailureKind ClientError::flow_failure_kind() const {
  if (is_vless_auth()) return FlowFailureKind::VlessAuth;
  if (is_timed_out()) return FlowFailureKind::TimedOut;
  return FlowFailureKind::Other;
}

std::string ClientError::display() const {
  return std::visit(
      Overloaded{
          [](const transport::IoError& e) { return fmt::format("IO error: {}", e.display()); },
          [](const transport::tls::TlsError& e) { return fmt::format("TLS error: {}", e.display()); },
          [](const proxy::vless::VlessEncodeError& e) {
            return fmt::format("VLESS encoding error: {}", e.to_string());
          },
          [](const proxy::vless::VlessParseError& e) {
            return fmt::format("VLESS parse error: {}", e.to_string());
          },
          [](const proxy::vless::VlessAuthFailureCode& e) {
            return fmt::format("VLESS auth failed with code 0x{:02x}", e.wire_byte());
          },
          [](const transport::xhttp::XhttpError& e) { return fmt::format("XHttp error: {}", e.display()); },
          [](const transport::quic::QuicCarrierError& e) {
            return fmt::format("QUIC carrier error: {}", e.display());
          },
      },
      cause_);
}

std::string ClientError::debug() const {
  const std::string inner = std::visit(
      Overloaded{
          [](const proxy::vless::VlessEncodeError& e) {
            using K = proxy::vless::VlessEncodeError::Kind;
            const char* name = e.kind == K::AddonDataTooLong ? "AddonDataTooLong"
                               : e.kind == K::DomainTooLong  ? "DomainTooLong"
                                                             : "PayloadTooLong";
            return fmt::format("{}({})", name, e.length);
          },
          [](const auto& e) { return e.debug(); },
      },
      cause_);
  return fmt::format("{}({})", kKindNames[cause_.index()], inner);
}

void record_flow_failure(metrics::NetworkMetrics* metrics, bool is_tcp, const ClientError& error) {
  record_flow_failure(metrics, is_tcp, error.flow_failure_kind());
}

}  // namespace quenvex::client
