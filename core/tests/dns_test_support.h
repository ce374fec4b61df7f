#pragma once
// A loopback world for resolver tests: one test node whose relay sends the
// public resolvers' port 53 to local DNS peers, and a DNS context whose
// tunnels go through that node.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <asio/ip/udp.hpp>

#include "dns/dns/dns_context.h"
#include "dns/dns/resolver.h"
#include "tunnel_test_support.h"

namespace quenvex::test {

using Remap = std::map<testbed::RelayTarget, asio::ip::udp::endpoint>;

// 1.1.1.1:53 and 8.8.8.8:53 both to `peer`.
inline Remap resolvers_to(const asio::ip::udp::endpoint& peer) {
  return {{{"1.1.1.1", 53}, peer}, {{"8.8.8.8", 53}, peer}};
}

// Only 8.8.8.8:53 to `peer`: the node refuses 1.1.1.1, which is no loopback target.
inline Remap only_second_resolver_to(const asio::ip::udp::endpoint& peer) {
  return {{{"8.8.8.8", 53}, peer}};
}

struct DnsWorld {
  DnsWorld(asio::io_context& io, Remap remap, std::shared_ptr<runtime::Clock> clock = runtime::system_clock())
      : node(io, "127.0.0.1", {.remap = std::move(remap), .clock = clock}),
        config(tunnel_config({node.server_addr()}, std::make_shared<ScriptedRandom>(),
                             client::CarrierKind::Http2, clock)),
        context(dns::DnsContext::from_tunnel_config(config, dns::DnsCacheStore::shared_default())) {}

  // UDP tunnels the node was asked for to `host` port 53.
  std::size_t tunnels_to(const std::string& host) const {
    std::size_t n = 0;
    for (const auto& r : node.relay->record().requests)
      if (r.host == host && r.port == 53 && r.command == proxy::vless::VlessCommand::Udp) ++n;
    return n;
  }
  std::size_t tunnels() const { return node.relay->record().requests.size(); }
  // open_tunnel calls for UDP, as the client counts them (the relay may see
  // more: a failed exchange on a reused connection is retried once fresh).
  std::size_t udp_tunnels_opened() const { return config.metrics->udp_flows_started.load(); }

  RelayNode node;
  client::TunnelConfig config;
  dns::DnsContext context;
};

inline std::vector<std::string> texts(const std::vector<client::SocketAddr>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) out.push_back(a.to_string());
  return out;
}

// The addresses as "ip:port" texts, or the error's display.
inline std::vector<std::string> outcome(const dns::DnsResult<std::vector<client::SocketAddr>>& r) {
  if (!r) return {r.error().display()};
  return texts(*r);
}

}  // namespace quenvex::test
