/*
 * Connects the QUIC carrier in three layers. connect_quic_carrier binds and prepares a UDP socket.
 * establish_quic_connection builds the key-pinned TLS configuration and the server-name token.
 * establish_quic_client starts a ConnectionCore and waits for the handshake to settle. The
 * datagram path moves down as a unique_ptr, so a failure at any step releases what was made so
 * far.
 */
#include "transport/quic/carrier.h"

#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include "log/log.h"
#include "transport/decoy_sni/sni_token.h"
#include "transport/quic/client_config.h"
#include "transport/quic/connection_core.h"
#include "transport/quic/port_rule.h"
#include "transport/quic/preface.h"
#include "transport/quic/udp_socket.h"

namespace quenvex::transport::quic {

namespace {

using Endpoint = asio::ip::udp::endpoint;

Endpoint unspecified_of(const Endpoint& server, std::uint16_t port) {
  if (server.address().is_v6()) return {asio::ip::address_v6::any(), port};
  return {asio::ip::address_v4::any(), port};
}

// Socket ready for the handshake: protected and prefaced as asked.
void prepare(UdpSocket& socket, const Endpoint& server, const CarrierSetting& setting,
             const ProtectHook& protect, runtime::RandomSource& random) {
  // Both the shared pointer and the function inside it must be set before calling. A false answer
  // is only logged; the socket is still used.
  if (protect && *protect) {
    const int fd = socket.native_handle();
    if (!(*protect)(fd)) {
      log::warn(log::category::kQuic, "[quic] protect({}) returned false for QUIC carrier UDP socket", fd);
    }
  }
  if (setting.send_preface) {
    // The preface goes out once, before any handshake packet.
    const Bytes preface = build_preface(random);
    (void)socket.send_one(server, preface);  // a lost preface is no failure
  }
}

// Binds the first candidate port that is free.
QuicResult<std::unique_ptr<UdpSocket>> bind_client_socket(const asio::any_io_executor& ex,
                                                          const Endpoint& server,
                                                          const CarrierSetting& setting) {
  auto candidates = candidate_ports(setting, server.port());
  if (!candidates) return std::unexpected(candidates.error());
  std::optional<QuicCarrierError> last;
  for (const std::uint16_t port : *candidates) {
    auto socket = std::make_unique<UdpSocket>(ex);
    const std::error_code ec = socket->bind(unspecified_of(server, port));
    if (!ec) return socket;
    auto failure = QuicCarrierError::endpoint(ec.message());
    // A fixed port has one chance: its bind error is final. For any port, the error is remembered
    // and the next candidate is tried. The final message names the last error, or "no candidate
    // ports" when the list was empty.
    if (setting.kind == CarrierKind::QuicFixedPort) return std::unexpected(failure);
    last = std::move(failure);
  }
  return std::unexpected(
      QuicCarrierError::endpoint(fmt::format("no available client QUIC port in 1..{}: {}", server.port(),
                                             last ? last->display() : std::string("no candidate ports"))));
}

}  // namespace

asio::awaitable<QuicResult<QuicConnection>> connect_quic_carrier(Endpoint server, std::string_view sni_suffix,
                                                                 ByteView server_key, CarrierSetting setting,
                                                                 ProtectHook protect,
                                                                 runtime::Environment env) {
  const auto ex = co_await asio::this_coro::executor;
  auto socket = bind_client_socket(ex, server, setting);
  if (!socket) co_return std::unexpected(socket.error());
  prepare(**socket, server, setting, protect, *env.random);
  // The socket is used from here on only as a generic DatagramPath, the same type a test's
  // in-memory path supplies.
  std::unique_ptr<DatagramPath> path = std::move(*socket);
  auto connection =
      co_await establish_quic_connection(std::move(path), server, sni_suffix, server_key, std::move(env));
  co_return connection;
}

asio::awaitable<QuicResult<QuicConnection>> establish_quic_connection(std::unique_ptr<DatagramPath> path,
                                                                      Endpoint server,
                                                                      std::string_view sni_suffix,
                                                                      ByteView server_key,
                                                                      runtime::Environment env) {
  auto config = client_config(server_key);
  if (!config) co_return std::unexpected(config.error());
  // The same server_key keys the token and, via client_config, the pinned server key.
  std::string server_name = decoy_sni::make_sni_token(sni_suffix, server_key, *env.clock, *env.random);
  auto establishing = establish_quic_client(std::move(path), server, std::move(server_name),
                                            std::move(*config), std::move(env));
  auto connection = co_await std::move(establishing);
  co_return connection;
}

asio::awaitable<QuicResult<QuicConnection>> establish_quic_client(
    std::unique_ptr<DatagramPath> path, Endpoint server, std::string server_name,
    std::shared_ptr<const QuicClientConfig> config, runtime::Environment env) {
  const auto ex = co_await asio::this_coro::executor;
  auto core = std::make_shared<ConnectionCore>(ex, env, std::move(path), server);
  if (auto started = core->start_client(*config, server_name); !started) {
    co_return std::unexpected(started.error());
  }
  // The lease is made and handed over before run(); when its last copy goes, the core is shut
  // down.
  QuicConnection connection(core, core->make_lease());
  core->run();

  auto& engine = core->engine();
  while (!engine.handshake_completed() && !engine.closed()) co_await core->wait_change();
  // Checked again after the loop: a handshake that completed and then closed is also reported as a
  // Connect failure.
  if (!engine.handshake_completed() || engine.closed()) {
    co_return std::unexpected(QuicCarrierError::connect(engine.error_text()));
  }
  co_return connection;
}

}  // namespace quenvex::transport::quic
