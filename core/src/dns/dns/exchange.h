#pragma once
// One DNS message through VLESS UDP tunnels to public resolvers.
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "crypto/bytes.h"
#include "dns/dns/dns_context.h"

namespace quenvex::dns {

inline constexpr std::array<std::string_view, 2> kGlobalDnsServers = {"1.1.1.1", "8.8.8.8"};
inline constexpr std::uint16_t kDnsPort = 53;
inline constexpr int kAttemptsPerServer = 2;
inline constexpr auto kDnsTunnelConnectTimeout = std::chrono::seconds(10);
inline constexpr std::size_t kResponseBufferSize = 4096;

// Tries each server in order, each up to twice: open a UDP tunnel to it on
// port 53, send the query as one write, read once into 4096 bytes. The
// first read of n > 0 bytes is the response; nullopt when every attempt
// failed. No limit of its own: the caller bounds the whole exchange.
asio::awaitable<std::optional<Bytes>> exchange_via_tunnel(std::span<const std::string_view> servers,
                                                          const DnsContext& context, Bytes query);

}  // namespace quenvex::dns
