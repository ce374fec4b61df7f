#pragma once
// The VLESS exchange on a carrier stream: send the request header, read the
// response header from the first chunk, and judge its addon.
#include <chrono>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "client/client/carrier_stream.h"
#include "client/client/client_error.h"
#include "client/client/tunnel_config.h"

namespace quenvex::transport::xhttp {
class XhttpConnection;
}

namespace quenvex::client {

inline constexpr auto kVlessHandshakeTimeout = std::chrono::seconds(15);

struct Http2Exchange {
  std::unique_ptr<Http2CarrierStream> carrier;
  Bytes leftover;  // tunnel bytes that came with the response header
};

// On a new POST stream of `connection`.
asio::awaitable<ClientResult<Http2Exchange>> vless_exchange_http2(
    const transport::xhttp::XhttpConnection& connection, const TunnelConfig& config, VlessCommand command,
    std::string host, std::uint16_t port);

// The same, limited to 15 s.
asio::awaitable<ClientResult<Http2Exchange>> timed_vless_exchange_http2(
    const transport::xhttp::XhttpConnection& connection, SocketAddr server, const TunnelConfig& config,
    VlessCommand command, std::string host, std::uint16_t port);

// On a QUIC stream; the caller applies the 15 s limit. Returns the leftover.
asio::awaitable<ClientResult<Bytes>> vless_exchange_quic(CarrierStream& stream, const TunnelConfig& config,
                                                         VlessCommand command, std::string host,
                                                         std::uint16_t port);

// The response header from the stream's first chunk, judged; returns the
// tunnel bytes that came with it. Both carriers' exchanges end here.
asio::awaitable<ClientResult<Bytes>> read_vless_response(CarrierStream& stream, const TunnelConfig& config,
                                                         bool quic);

// Reacts to the first addon byte: pressure moves future connections,
// anything else is an authentication failure.
std::optional<ClientError> judge_addon(ByteView addons, const TunnelConfig& config, bool quic);

}  // namespace quenvex::client
