#include "dns/dns/dns_context.h"

namespace quenvex::dns {

DnsContext DnsContext::from_tunnel_config(const client::TunnelConfig& config, std::shared_ptr<DnsCacheStore> cache) {
  return DnsContext{std::move(cache),  config.selector,         config.user_id,
                    config.metrics,    config.protect_socket,   config.configured_carrier};
}

}  // namespace quenvex::dns
