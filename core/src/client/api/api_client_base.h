#pragma once
// What both API clients hold: the tunnel configuration handed to
// open_tunnel, the core's settings (API host, extra CA file) and the DNS
// context built from the configuration.
#include <cstdint>
#include <memory>
#include <string>

#include "client/client/tunnel_config.h"
#include "dns/dns/cache_store.h"
#include "dns/dns/dns_context.h"
#include "settings/core_settings.h"

namespace quenvex::client::api {

inline constexpr std::uint16_t kApiPort = 443;

class ApiClientBase {
 public:
  const std::string& host() const { return settings_.api_host; }
  const dns::DnsContext& dns_context() const { return dns_; }

 protected:
  // With a DNS cache of its own.
  ApiClientBase(TunnelConfig config, settings::CoreSettings settings)
      : config_(std::move(config)),
        settings_(std::move(settings)),
        dns_(dns::DnsContext::from_tunnel_config(
            config_, std::make_shared<dns::DnsCacheStore>(dns::DnsCacheStore::kDefaultCapacity))) {}

  // The DNS context rebuilt over a shared cache; the own cache is let go.
  void use_dns_cache(std::shared_ptr<dns::DnsCacheStore> cache) {
    dns_ = dns::DnsContext::from_tunnel_config(config_, std::move(cache));
  }

  TunnelConfig config_;
  settings::CoreSettings settings_;
  dns::DnsContext dns_;
};

}  // namespace quenvex::client::api
