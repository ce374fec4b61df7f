#pragma once
// A fresh HTTP/2 carrier connection to a proxy server: TCP, the decoy TLS
// handshake, then the HTTP/2 client handshake.
#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include "client/client/client_error.h"
#include "client/client/server_setup.h"
#include "client/client/tunnel_config.h"

namespace quenvex::transport::xhttp {
class XhttpConnection;
}

namespace quenvex::client {

// The decoy handshake and the HTTP/2 handshake after it each get this long:
// a node that accepts TCP and stays silent must not hold the tunnel.
inline constexpr auto kCarrierHandshakeTimeout = std::chrono::seconds(15);

asio::awaitable<ClientResult<std::shared_ptr<transport::xhttp::XhttpConnection>>> connect_fresh_carrier(
    const ServerSetup& server, const TunnelConfig& config);

}  // namespace quenvex::client
