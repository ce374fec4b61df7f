/*
 * Opens a new HTTP/2 carrier to a proxy in three stages, each one feeding the next: a TCP connect,
 * a decoy TLS handshake over that socket, then the HTTP/2 client handshake over the TLS
 * connection. Each stage logs its failure and returns it as a ClientError.
 */
#include "client/client/carrier_connect.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "client/client/client_log.h"
#include "log/log.h"
#include "runtime/async.h"
#include "transport/connection/tcp_connection.h"
#include "transport/tls/tls_connection.h"
#include "transport/xhttp/xhttp_client.h"

namespace quenvex::client {

namespace {

using asio::ip::tcp;
using transport::IoError;
using transport::IoErrorKind;

// Returns the connect result as an error code instead of throwing, so the timed and untimed paths
// below handle failure the same way.
asio::awaitable<std::error_code> connect_socket(tcp::socket& socket, tcp::endpoint peer) {
  auto [ec] = co_await socket.async_connect(peer, asio::experimental::as_tuple(asio::use_awaitable));
  co_return ec;
}

// Socket, protect hook, connect, no-delay, local address.
asio::awaitable<ClientResult<tcp::socket>> connect_tcp(const ServerSetup& server,
                                                       const TunnelConfig& config) {
  const auto peer = server.addr.tcp();
  const auto address = server.addr.to_string();
  tcp::socket socket(co_await asio::this_coro::executor);
  std::error_code ec;
  socket.open(peer.protocol(), ec);
  if (ec) {
    auto e = IoError::from(ec);
    log::warn(kLog, "[client] failed to create TCP socket: {}", e.display());
    co_return std::unexpected(ClientError(std::move(e)));
  }
  // The protect hook gets the raw descriptor before the connect; a false answer is only logged,
  // and the connect still goes ahead.
  if (config.protect_socket && *config.protect_socket) {
    const int fd = socket.native_handle();
    if (!(*config.protect_socket)(fd)) log::warn(kLog, "[client] VpnService.protect({}) returned false", fd);
  }

  // with_timeout gives an empty result when the clock's limit passes first, which becomes a
  // TimedOut IO error. Otherwise the inner error code falls through to the shared check below.
  if (config.connect_timeout) {
    auto done = co_await runtime::with_timeout(*config.env().clock, *config.connect_timeout,
                                               connect_socket(socket, peer));
    if (!done) {
      log::warn(kLog, "[client] TCP connect timed out to {}", address);
      co_return std::unexpected(ClientError::io(IoErrorKind::TimedOut, "connection timed out"));
    }
    ec = *done;
  } else {
    ec = co_await connect_socket(socket, peer);
  }
  if (ec) {
    auto e = IoError::from(ec);
    log::warn(kLog, "[client] TCP connect failed to {}: {}", address, e.display());
    co_return std::unexpected(ClientError(std::move(e)));
  }
  log::debug(kLog, "[client] TCP connected to {}", address);

  // A failure to set no-delay is only logged, but a failure to read the local address fails the
  // connect.
  socket.set_option(tcp::no_delay(true), ec);
  if (ec) log::warn(kLog, "[client] set_nodelay failed on {}: {}", address, IoError::from(ec).display());
  socket.local_endpoint(ec);
  if (ec) co_return std::unexpected(ClientError(IoError::from(ec)));
  co_return std::move(socket);
}

// Client-side settings for the decoy handshake: the SNI is the server's decoy name, the server's
// signing key is copied in, the certificate is not verified, and GREASE is off.
transport::tls::TlsConfig decoy_config(const ServerSetup& server) {
  transport::tls::TlsConfig config;
  config.server_name = server.decoy_sni;
  config.signing_key = Bytes(server.signing_key.begin(), server.signing_key.end());
  config.is_server = false;
  config.verify_certificate = false;
  config.decoy = true;
  config.grease = false;
  return config;
}

asio::awaitable<ClientResult<transport::tls::TlsConnection>> decoy_handshake(tcp::socket socket,
                                                                             const ServerSetup& server,
                                                                             const TunnelConfig& config) {
  using transport::tls::TlsConnection;
  auto tls = TlsConnection::create(std::make_unique<transport::TcpConnection>(std::move(socket)),
                                   decoy_config(server), config.env());
  if (!tls) {
    log::error(kLog, "[client] TLS init failed: {}", tls.error().debug());
    co_return std::unexpected(ClientError(std::move(tls.error())));
  }
  auto shaken = co_await tls->handshake_within(kCarrierHandshakeTimeout);
  if (!shaken) {
    log::error(kLog, "[client] TLS handshake failed: {}", shaken.error().debug());
    co_return std::unexpected(ClientError(std::move(shaken.error())));
  }
  log::debug(kLog, "[client] TLS handshake complete (SNI={})", server.decoy_sni);
  co_return std::move(*tls);
}

}  // namespace

asio::awaitable<ClientResult<std::shared_ptr<transport::xhttp::XhttpConnection>>> connect_fresh_carrier(
    const ServerSetup& server, const TunnelConfig& config) {
  using transport::xhttp::XhttpClient;
  auto socket = co_await connect_tcp(server, config);
  if (!socket) co_return std::unexpected(std::move(socket.error()));
  auto tls = co_await decoy_handshake(std::move(*socket), server, config);
  if (!tls) co_return std::unexpected(std::move(tls.error()));

  // The HTTP/2 handshake gets the same limit. An empty outer result means the limit passed; an
  // inner error means the handshake itself failed.
  auto client = co_await runtime::with_timeout(*config.env().clock, kCarrierHandshakeTimeout,
                                               XhttpClient::connect(std::move(*tls), config.env()));
  if (!client) {
    log::warn(kLog, "[client] HTTP/2 handshake timed out to {}", server.addr.to_string());
    co_return std::unexpected(ClientError::io(IoErrorKind::TimedOut, "HTTP/2 handshake timed out"));
  }
  if (!*client) {
    log::error(kLog, "[client] HTTP/2 handshake failed: {}", client->error().debug());
    co_return std::unexpected(ClientError(std::move(client->error())));
  }
  log::debug(kLog, "[client] HTTP/2 ready");
  // The client is consumed into its connection. The connection is returned shared so that a pool
  // and each tunnel on it can hold the same object.
  co_return std::make_shared<transport::xhttp::XhttpConnection>(std::move(**client).into_connection());
}

}  // namespace quenvex::client
