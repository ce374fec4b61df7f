#pragma once
// What one resolution needs: the shared cache and what the DNS tunnels need.
#include <memory>

#include "client/client/tunnel_config.h"
#include "dns/dns/cache_store.h"

namespace quenvex::dns {

struct DnsContext {
  std::shared_ptr<DnsCacheStore> dns_cache;
  std::shared_ptr<client::ServerSelector> selector;
  proxy::vless::UserId user_id{};
  std::shared_ptr<metrics::NetworkMetrics> metrics;
  client::ProtectHook protect_socket;
  // The carrier the context holds; a carrier forced for one API request
  // does not reach DNS.
  client::CarrierSetting carrier;

  // From a client's configuration (its configured_carrier, not its carrier).
  static DnsContext from_tunnel_config(const client::TunnelConfig& config,
                                       std::shared_ptr<DnsCacheStore> cache);

  // The request runtime's clock: the exchange limit and cache expiry read it.
  runtime::Clock& clock() const { return *selector->env().clock; }
};

}  // namespace quenvex::dns
