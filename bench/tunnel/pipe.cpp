/*
 * Wraps two kinds of connection behind the Pipe interface: TunnelPipe forwards to a VLESS stream
 * and TcpPipe to a plain TCP socket. open_pipe picks one by route. For the tunnelled routes it
 * needs a TunnelConfig from make_config, which builds a one-server selector from NodeSetup and
 * chooses the carrier kind from the route.
 */
#include "pipe.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "client/client/server_selector.h"
#include "client/client/user_id.h"

namespace quenvex::bench {

namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;

class TunnelPipe final : public Pipe {
 public:
  explicit TunnelPipe(client::VlessStream stream) : stream_(std::move(stream)) {}
  asio::awaitable<bool> send(ByteView data) override {
    auto op = stream_.send(data);
    auto sent = co_await std::move(op);
    co_return sent.has_value();
  }
  asio::awaitable<std::size_t> recv(std::span<std::uint8_t> dest) override {
    auto op = stream_.recv(dest);
    auto n = co_await std::move(op);
    // Both an error and the end of the stream come back as 0, as the Pipe contract requires.
    co_return n ? *n : 0;
  }

 private:
  client::VlessStream stream_;
};

class TcpPipe final : public Pipe {
 public:
  explicit TcpPipe(tcp::socket socket) : socket_(std::move(socket)) {}
  asio::awaitable<bool> send(ByteView data) override {
    // async_write completes only after every byte is sent or an error occurs, which gives send its
    // all-or-false meaning.
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(data.data(), data.size()),
                                              as_tuple(asio::use_awaitable));
    co_return !ec;
  }
  asio::awaitable<std::size_t> recv(std::span<std::uint8_t> dest) override {
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(dest.data(), dest.size()),
                                                    as_tuple(asio::use_awaitable));
    // End of stream also arrives as an error code here, so it maps to 0 like any failure.
    co_return ec ? 0 : n;
  }

 private:
  tcp::socket socket_;
};

}  // namespace

const char* route_name(Route route) {
  switch (route) {
    case Route::RawTcp: return "tcp";
    case Route::Quic: return "quic";
    case Route::Http2: return "h2";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

std::unique_ptr<client::TunnelConfig> make_config(const NodeSetup& setup, Route route) {
  if (route == Route::RawTcp) return nullptr;
  // One "cdn" server entry pointing at the node with its signing key; both carriers use this same
  // address.
  const std::string json = R"([{"servers":[{"type":"cdn","server_addr":")" + setup.node +
                           R"(","decoy_sni":"node.test","signing_key_hex":")" + setup.key_hex + R"("}]}])";
  auto selector = client::ServerSelector::from_json(json, runtime::Environment{});
  auto user = client::parse_uuid_hex(setup.user_hex);
  // A bad selector or user id returns nullptr, the same result RawTcp gets.
  if (!selector || !user) return nullptr;
  auto config = std::make_unique<client::TunnelConfig>();
  config->connect_timeout = std::chrono::seconds(10);
  config->selector = *selector;
  config->user_id = *user;
  // The metrics use the selector environment's clock, so the selector must be stored first.
  config->metrics = std::make_shared<metrics::NetworkMetrics>(config->selector->env().clock);
  config->carrier.kind = route == Route::Quic ? client::CarrierKind::QuicAnyPort : client::CarrierKind::Http2;
  config->carrier.send_preface = true;
  // Copied after the carrier kind and preface are set, so the configured carrier matches the one
  // in use.
  config->configured_carrier = config->carrier;
  return config;
}

void drop_pool(client::TunnelConfig& config) { config.selector->pool()->clear(); }

asio::awaitable<std::unique_ptr<Pipe>> open_pipe(Route route, const client::TunnelConfig* config,
                                                 const NodeSetup* setup, std::uint16_t port,
                                                 client::VlessCommand command, std::string* error) {
  if (route == Route::RawTcp) {
    tcp::socket socket(co_await asio::this_coro::executor);
    const tcp::endpoint target(asio::ip::make_address(setup->target_ip), port);
    auto [ec] = co_await socket.async_connect(target, as_tuple(asio::use_awaitable));
    if (ec) {
      *error = ec.message();
      co_return nullptr;
    }
    // Nagle's algorithm is turned off so small echo probes are not held back, matching what the
    // echo target does on its side.
    socket.set_option(tcp::no_delay(true));
    co_return std::make_unique<TcpPipe>(std::move(socket));
  }
  auto op = client::open_tunnel(*config, setup->target_ip, port, command);
  auto tunnel = co_await std::move(op);
  if (!tunnel) {
    *error = tunnel.error().display();
    co_return nullptr;
  }
  co_return std::make_unique<TunnelPipe>(std::move(*tunnel));
}

}  // namespace quenvex::bench
