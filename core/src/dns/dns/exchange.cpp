/*
 * Sends one encoded DNS query to a list of resolvers and returns the first reply that is not
 * empty. tunnel_config_for builds a single configuration from the DNS context, which every attempt
 * reuses. ask_once opens its own VLESS UDP tunnel, writes the query once, reads once and drops the
 * tunnel. exchange_via_tunnel walks the servers and attempts in order and stops at the first
 * reply.
 */
#include "dns/dns/exchange.h"

#include <string>

#include "client/client/open_tunnel.h"

namespace quenvex::dns {

namespace {

client::TunnelConfig tunnel_config_for(const DnsContext& context) {
  client::TunnelConfig config;
  config.connect_timeout = kDnsTunnelConnectTimeout;
  config.selector = context.selector;
  config.user_id = context.user_id;
  config.metrics = context.metrics;
  config.protect_socket = context.protect_socket;
  config.configured_carrier = context.carrier;
  // Both carrier fields take the context's carrier, so DNS tunnels never follow a per-request
  // carrier choice.
  config.carrier = context.carrier;
  return config;
}

// One attempt; the tunnel is dropped when it returns.
asio::awaitable<std::optional<Bytes>> ask_once(const client::TunnelConfig& config, std::string_view server,
                                               const Bytes& query) {
  auto tunnel =
      co_await client::open_tunnel(config, std::string(server), kDnsPort, client::VlessCommand::Udp);
  if (!tunnel) co_return std::nullopt;
  if (!co_await tunnel->send(query)) co_return std::nullopt;
  // The buffer is zero-filled to 4096 bytes, then cut back to the count received, so the result
  // holds only the bytes that were read.
  Bytes buffer(kResponseBufferSize, 0);
  auto received = co_await tunnel->recv(buffer);
  // A zero-byte read counts as a failed attempt, the same as a tunnel that would not open or send.
  if (!received || *received == 0) co_return std::nullopt;
  buffer.resize(*received);
  co_return buffer;
}

}  // namespace

asio::awaitable<std::optional<Bytes>> exchange_via_tunnel(std::span<const std::string_view> servers,
                                                          const DnsContext& context, Bytes query) {
  const client::TunnelConfig config = tunnel_config_for(context);
  for (std::string_view server : servers)
    for (int attempt = 0; attempt < kAttemptsPerServer; ++attempt)
      if (auto response = co_await ask_once(config, server, query)) co_return response;
  co_return std::nullopt;
}

}  // namespace quenvex::dns
