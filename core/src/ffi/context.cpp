/*
 * Builds a host's context and the tunnel configuration of each request. make_context parses the
 * server groups over env and the user id, returning null when either is refused. Otherwise it adds
 * a new metrics object over env's clock and the default DNS cache store. tunnel_config_for later
 * copies the context's shared selector, metrics and user id into every request's configuration.
 */
#include "ffi/context.h"

#include <chrono>

#include "client/client/user_id.h"
#include "text/ascii.h"

namespace quenvex::ffi {

namespace {
constexpr auto kConnectTimeout = std::chrono::seconds(30);
}  // namespace

std::unique_ptr<quenvex_context> make_context(std::string_view server_groups_json,
                                              std::string_view user_id_hex, settings::CoreSettings settings,
                                              runtime::Environment env) {
  auto selector = client::ServerSelector::from_json(server_groups_json, env);
  if (!selector) return nullptr;
  auto user_id = client::parse_uuid_hex(user_id_hex);
  if (!user_id) return nullptr;
  auto context = std::make_unique<quenvex_context>();
  context->selector = std::move(*selector);
  context->metrics = std::make_shared<metrics::NetworkMetrics>(env.clock);
  context->dns_cache = dns::DnsCacheStore::shared_default();
  context->user_id = *user_id;
  context->settings = std::move(settings);
  return context;
}

client::CarrierSetting carrier_from_name(std::optional<std::string_view> name) {
  // "quic", "QUIC" and "Quic" all match; a null name or any other name gives HTTP/2 without the
  // preface.
  if (name && text::equals_ascii_ignoring_case(*name, "quic"))
    return {.kind = client::CarrierKind::QuicAnyPort, .send_preface = true};
  return {.kind = client::CarrierKind::Http2};
}

client::TunnelConfig tunnel_config_for(const quenvex_context& context,
                                       client::CarrierSetting tunnel_carrier) {
  client::TunnelConfig config;
  // Requests get 30 s to connect, against 10 s for DNS tunnels.
  config.connect_timeout = kConnectTimeout;
  config.selector = context.selector;
  config.user_id = context.user_id;
  config.metrics = context.metrics;
  // configured_carrier keeps the context's carrier while carrier is the request's own, for example
  // QUIC on a request that forces it in an HTTP/2 context.
  config.configured_carrier = context.carrier;
  config.carrier = tunnel_carrier;
  return config;
}

}  // namespace quenvex::ffi
