/*
 * Copies the DNS-relevant parts of a client's configuration into a context; connect_timeout,
 * rate_limiter and the per-request carrier are not taken.
 */
#include "dns/dns/dns_context.h"

namespace quenvex::dns {

DnsContext DnsContext::from_tunnel_config(const client::TunnelConfig& config,
                                          std::shared_ptr<DnsCacheStore> cache) {
  DnsContext context;
  context.dns_cache = std::move(cache);
  context.selector = config.selector;
  context.user_id = config.user_id;
  context.metrics = config.metrics;
  context.protect_socket = config.protect_socket;
  context.carrier = config.configured_carrier;
  return context;
}

}  // namespace quenvex::dns
