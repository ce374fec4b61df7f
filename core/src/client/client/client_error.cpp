/*
 * Derives a ClientError's texts and flow-failure kind from the index of its cause variant, which
 * follows the Kind order. Both name tables are checked at compile time to have one entry per
 * variant alternative.
 */
#include "client/client/client_error.h"

#include <fmt/format.h>

namespace quenvex::client {

namespace {

// Indexed by Kind.
constexpr const char* kKindNames[] = {"Io",        "Tls",   "VlessEncoding", "VlessParsing",
                                      "VlessAuth", "Xhttp", "Quic"};
static_assert(std::size(kKindNames) == std::variant_size_v<ClientError::Cause>);
// What each kind puts before its cause's display text; the auth failure's
// own text is whole.
constexpr const char* kDisplayPrefixes[] = {
    "IO error: ", "TLS error: ",   "VLESS encoding error: ", "VLESS parse error: ",
    "",           "XHttp error: ", "QUIC carrier error: "};
static_assert(std::size(kDisplayPrefixes) == std::variant_size_v<ClientError::Cause>);

}  // namespace

bool ClientError::is_timed_out() const {
  auto io = get<transport::IoError>();
  return io && io->kind() == transport::IoErrorKind::TimedOut;
}

FlowFailureKind ClientError::flow_failure_kind() const {
  // A VLESS auth failure and an IO timeout are different alternatives, so at most one of these
  // checks can match; any other cause is Other.
  if (is_vless_auth()) return FlowFailureKind::VlessAuth;
  if (is_timed_out()) return FlowFailureKind::TimedOut;
  return FlowFailureKind::Other;
}

std::string ClientError::display() const {
  // The prefix for the cause's kind, followed by the cause's own display text; for a VLESS auth
  // failure the prefix is empty.
  return kDisplayPrefixes[cause_.index()] + std::visit([](const auto& e) { return e.display(); }, cause_);
}

std::string ClientError::debug() const {
  return fmt::format("{}({})", kKindNames[cause_.index()],
                     std::visit([](const auto& e) { return e.debug(); }, cause_));
}

void record_flow_failure(metrics::NetworkMetrics* metrics, bool is_tcp, const ClientError& error) {
  record_flow_failure(metrics, is_tcp, error.flow_failure_kind());
}

}  // namespace quenvex::client
