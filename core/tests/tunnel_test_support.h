/*
 * Builds the loopback world the tunnel tests share, and it all runs on one io_context except the
 * QUIC node. EchoTargets start detached echo coroutines. RelayNode and BothCarriersNode start test
 * nodes over a relay that kTunnelUser authorizes and that sign with kNodeKey. tunnel_config turns
 * the nodes' addresses into server-group JSON and a ServerSelector that carry the same user and
 * key, so client and node agree. After a tunnel is opened, echo_through drives one round trip over
 * it and returns the bytes that came back.
 */
#pragma once
// A loopback world for tunnel tests: echo targets, test nodes with the VLESS
// relay on one or more loopback addresses, and a tunnel configuration that
// points at them. Everything but a QUIC node runs on one io_context.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "client/client/open_tunnel.h"
#include "node/h2_relay_handler.h"
#include "node/quic_node.h"
#include "node/tcp_node.h"
#include "node/vless_relay.h"
#include "test_support.h"

namespace quenvex::test {

// The same user ID goes to every relay through make_relay and to the client through tunnel_config.
inline const proxy::vless::UserId kTunnelUser = hex_array<16>("0123456789abcdef0123456789abcdef");
// Serves as the TCP node's signing key and the QUIC node's server key, and goes into the server
// JSON as hex.
inline const std::array<std::uint8_t, 32> kNodeKey =
    hex_array<32>("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0");

// TCP echo (optionally greeting first) and UDP echo on 127.0.0.1.
class EchoTargets {
 public:
  // Both sockets bind port 0 so the OS picks free ports, and the loops are spawned detached, so
  // they run only while a test drives io.
  explicit EchoTargets(asio::io_context& io, std::string greeting = "")
      : tcp_(io, {asio::ip::make_address("127.0.0.1"), 0}),
        udp_(io, {asio::ip::make_address("127.0.0.1"), 0}),
        greeting_(std::move(greeting)) {
    asio::co_spawn(io, accept_loop(), asio::detached);
    asio::co_spawn(io, udp_loop(), asio::detached);
  }
  std::uint16_t tcp_port() const { return tcp_.local_endpoint().port(); }
  std::uint16_t udp_port() const { return udp_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await tcp_.async_accept(asio::use_awaitable);
      // Each connection gets its own coroutine, so the accept loop goes straight back to
      // accepting.
      asio::co_spawn(tcp_.get_executor(), echo(std::move(socket)), asio::detached);
    }
  }
  // Any socket error, such as the peer closing, throws and is swallowed, which ends this
  // connection's echo quietly.
  asio::awaitable<void> echo(asio::ip::tcp::socket socket) {
    try {
      // The greeting goes out before anything is read, for tests whose targets speak first.
      if (!greeting_.empty())
        co_await asio::async_write(socket, asio::buffer(greeting_), asio::use_awaitable);
      std::array<char, 16384> buf;
      for (;;) {
        auto n = co_await socket.async_read_some(asio::buffer(buf), asio::use_awaitable);
        // Writes back exactly the n bytes read, so the data returns in order and unchanged.
        co_await asio::async_write(socket, asio::buffer(buf.data(), n), asio::use_awaitable);
      }
    } catch (const std::exception&) {
    }
  }
  asio::awaitable<void> udp_loop() {
    // A 65536-byte buffer holds any UDP datagram whole, and each reply goes back to the sender's
    // endpoint.
    std::array<char, 65536> buf;
    asio::ip::udp::endpoint from;
    for (;;) {
      auto n = co_await udp_.async_receive_from(asio::buffer(buf), from, asio::use_awaitable);
      co_await udp_.async_send_to(asio::buffer(buf.data(), n), from, asio::use_awaitable);
    }
  }
  asio::ip::tcp::acceptor tcp_;
  asio::ip::udp::socket udp_;
  std::string greeting_;
};

// A relay that knows the tests' user.
inline std::shared_ptr<testbed::Relay> make_relay(testbed::RelayConfig config = {}) {
  // Overwrites any user the caller set, so the relay always accepts the tests' client.
  config.user_id = kTunnelUser;
  return std::make_shared<testbed::Relay>(std::move(config));
}

// A node with the relay, listening for TCP on `address`.
struct RelayNode {
  RelayNode(asio::io_context& io, const std::string& address, testbed::RelayConfig config = {},
            std::uint16_t port = 0, testbed::NodeFault fault = testbed::NodeFault::None)
      : RelayNode(io, address, make_relay(std::move(config)), port, fault) {}
  // Taking the relay as a shared pointer lets several nodes serve through one relay, as
  // BothCarriersNode does.
  RelayNode(asio::io_context& io, const std::string& address, std::shared_ptr<testbed::Relay> shared_relay,
            std::uint16_t port = 0, testbed::NodeFault fault = testbed::NodeFault::None)
      : relay(std::move(shared_relay)) {
    testbed::TcpNodeConfig node_config;
    // Port 0 lets the OS choose; BothCarriersNode passes the QUIC node's port so both carriers use
    // the same number.
    node_config.listen = {asio::ip::make_address(address), port};
    node_config.signing_key = kNodeKey;
    // The node's handshake reads the same time as the relay.
    node_config.env = {relay->config().clock, runtime::system_random()};
    node_config.fault = fault;
    node_config.handler = std::make_shared<testbed::H2RelayHandler>(io.get_executor(), relay);
    auto started = testbed::TcpNode::start(io.get_executor(), std::move(node_config));
    EXPECT_TRUE(started) << (started ? "" : started.error());
    node = std::move(*started);
  }
  std::string server_addr() const {
    return node->endpoint().address().to_string() + ":" + std::to_string(node->endpoint().port());
  }
  std::shared_ptr<testbed::Relay> relay;
  std::unique_ptr<testbed::TcpNode> node;
};

// Both carriers of one server on one loopback port over one relay: QUIC on
// the node's own thread, HTTP/2 on `io`.
struct BothCarriersNode {
  explicit BothCarriersNode(asio::io_context& io, testbed::QuicFault fault = testbed::QuicFault::None)
      : BothCarriersNode(io, testbed::RelayConfig{}, fault) {}
  BothCarriersNode(asio::io_context& io, testbed::RelayConfig relay_config,
                   testbed::QuicFault fault = testbed::QuicFault::None)
      : relay(make_relay(std::move(relay_config))) {
    testbed::QuicNodeConfig config;
    config.server_key = kNodeKey;
    config.service = testbed::QuicNodeService::Relay;
    config.relay = relay;
    config.fault = fault;
    quic = std::make_unique<testbed::QuicNode>(config);
    // A start() that returns a false value counts as success.
    EXPECT_FALSE(quic->start());
    // The TCP node shares the relay and takes the QUIC node's port, so one server address reaches
    // both carriers.
    tcp = std::make_unique<RelayNode>(io, "127.0.0.1", relay, quic->port());
  }
  // Stops the QUIC node explicitly before the members are destroyed.
  ~BothCarriersNode() { quic->stop(); }
  std::string server_addr() const { return tcp->server_addr(); }

  std::shared_ptr<testbed::Relay> relay;
  std::unique_ptr<testbed::QuicNode> quic;
  std::unique_ptr<RelayNode> tcp;
};

inline std::string server_json(const std::string& addr, const std::string& type = "cdn") {
  return R"({"type":")" + type + R"(","server_addr":")" + addr +
         R"(","decoy_sni":"node.test","signing_key_hex":")" + to_hex(kNodeKey) + R"("})";
}

// One server a group.
inline std::string groups_json(const std::vector<std::string>& addrs) {
  std::string out = "[";
  for (std::size_t i = 0; i < addrs.size(); ++i)
    out += (i ? "," : "") + std::string(R"({"servers":[)") + server_json(addrs[i]) + "]}";
  return out + "]";
}

// A tunnel configuration over the given groups; the first group starts
// active. HTTP/2 unless told otherwise.
inline client::TunnelConfig tunnel_config(
    const std::vector<std::string>& addrs,
    std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>(),
    client::CarrierKind carrier_kind = client::CarrierKind::Http2,
    std::shared_ptr<runtime::Clock> clock = runtime::system_clock()) {
  // With a single group nothing is pushed; with several, the scripted 0 is the draw that picks the
  // active group.
  if (addrs.size() > 1) random->push(0);  // active group 0
  auto selector = client::ServerSelector::from_json(groups_json(addrs), {std::move(clock), random});
  EXPECT_TRUE(selector);
  client::TunnelConfig config;
  config.connect_timeout = std::chrono::seconds(30);
  config.selector = *selector;
  config.user_id = kTunnelUser;
  // Metrics read the selector's clock, so they follow the same time as server selection.
  config.metrics = std::make_shared<metrics::NetworkMetrics>(config.selector->env().clock);
  config.carrier.kind = carrier_kind;
  config.carrier.send_preface = true;
  // Copied after the kind and the preface are set, so the configured carrier records the same
  // settings.
  config.configured_carrier = config.carrier;
  return config;
}

// Sends `text` through the tunnel and reads the same number of bytes back.
inline asio::awaitable<std::string> echo_through(client::VlessStream& stream, std::string text) {
  auto sent = co_await stream.send(as_bytes(text));
  if (!sent) co_return "send failed: " + sent.error().display();
  std::string back;
  std::array<std::uint8_t, 4096> buf;
  // A recv may return fewer bytes than were sent, so the loop keeps reading until the full length
  // has arrived.
  while (back.size() < text.size()) {
    auto n = co_await stream.recv(buf);
    if (!n) co_return "recv failed: " + n.error().display();
    // An early end returns what arrived plus "<eof>", and failures come back as text, so a test's
    // equality check shows what went wrong.
    if (*n == 0) co_return back + "<eof>";
    back.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  co_return back;
}

}  // namespace quenvex::test
