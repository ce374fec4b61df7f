#pragma once
// What a host's context holds between its requests: the server selection
// (with its connection pool), the traffic counters, the DNS cache, the user
// id, the carrier and the deployment settings read at creation.
#include <memory>
#include <optional>
#include <string_view>

#include "client/client/server_selector.h"
#include "client/client/tunnel_config.h"
#include "dns/dns/cache_store.h"
#include "metrics/network_metrics.h"
#include "proxy/vless/vless.h"
#include "runtime/environment.h"
#include "settings/core_settings.h"

struct quenvex_context {
  std::shared_ptr<quenvex::client::ServerSelector> selector;
  std::shared_ptr<quenvex::metrics::NetworkMetrics> metrics;
  std::shared_ptr<quenvex::dns::DnsCacheStore> dns_cache;
  quenvex::proxy::vless::UserId user_id{};
  quenvex::client::CarrierSetting carrier{.kind = quenvex::client::CarrierKind::Http2};
  quenvex::settings::CoreSettings settings;
};

namespace quenvex::ffi {

// A context over `env` (the clock and randomness its requests use), or
// nothing when the JSON or the user id is refused.
std::unique_ptr<quenvex_context> make_context(std::string_view server_groups_json,
                                              std::string_view user_id_hex, settings::CoreSettings settings,
                                              runtime::Environment env = {});

// The carrier a host names: "quic" in any letter case is the QUIC carrier
// (any client port, with the preface); anything else is HTTP/2.
client::CarrierSetting carrier_from_name(std::optional<std::string_view> name);

// The tunnel configuration of one request. `tunnel_carrier` is the carrier
// of the request's own tunnel; DNS follows the context's carrier.
client::TunnelConfig tunnel_config_for(const quenvex_context& context, client::CarrierSetting tunnel_carrier);

}  // namespace quenvex::ffi
