#pragma once
// The one way the core reaches a target through the service's proxies:
// choose the carrier, choose a server, reuse or build a connection, run the
// VLESS exchange, and fall back, retry or fail over as the failure asks.
#include <chrono>
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "client/client/client_error.h"
#include "client/client/tunnel_config.h"
#include "client/client/vless_stream.h"

namespace quenvex::client {

inline constexpr auto kQuicConnectTimeout = std::chrono::seconds(2);

// `config` must outlive the call. Abandoning the call releases everything it
// holds, its place on a pooled connection included.
asio::awaitable<ClientResult<VlessStream>> open_tunnel(const TunnelConfig& config, std::string host,
                                                       std::uint16_t port, VlessCommand command);

}  // namespace quenvex::client
