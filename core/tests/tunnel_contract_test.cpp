// What a tunnel promises whichever carrier it takes: TCP and UDP echo, the
// tunnel bytes that came with the response header, and a final auth refusal.
// Each case runs over HTTP/2 and over QUIC against one server that serves
// both carriers on one port through one relay.
#include <gtest/gtest.h>

#include "log/log.h"
#include "tunnel_test_support.h"

namespace quenvex::client {
namespace {

struct Carrier {
  const char* name;
  CarrierKind kind;
  // How the carrier's log lines differ.
  std::string via;          // in "connecting to server ..."
  std::string opened;       // "VLESS tunnel open ..."
  std::string refusal_tag;  // in "VLESS auth failure addon received..."
};

void PrintTo(const Carrier& c, std::ostream* os) { *os << c.name; }

const Carrier kCarriers[] = {
    {"Http2", CarrierKind::Http2, "", "[client] VLESS tunnel open for ", ""},
    {"Quic", CarrierKind::QuicAnyPort, " via QUIC carrier", "[client] VLESS tunnel open over QUIC for ",
     " (QUIC)"},
};

class TunnelContract : public ::testing::TestWithParam<Carrier> {
 protected:
  asio::io_context io;
  test::EchoTargets targets{io};
  test::BothCarriersNode server{io};
  log::Capture logs;

  const Carrier& carrier() const { return GetParam(); }
  bool quic() const { return carrier().kind != CarrierKind::Http2; }
  TunnelConfig config() {
    return test::tunnel_config({server.server_addr()}, std::make_shared<test::ScriptedRandom>(),
                               carrier().kind);
  }
  ClientResult<VlessStream> open(const TunnelConfig& c, std::uint16_t port,
                                 VlessCommand cmd = VlessCommand::Tcp) {
    return test::run(io, open_tunnel(c, "127.0.0.1", port, cmd));
  }
  std::string echo(VlessStream& s, std::string text) {
    return test::run(io, test::echo_through(s, std::move(text)));
  }

  // The tunnels went over the chosen carrier only: QUIC tunnels leave the
  // pool and the TCP listener alone, HTTP/2 ones never reach the QUIC node.
  void expect_only_the_chosen_carrier(const TunnelConfig& c, std::size_t tunnels) {
    const auto pool_lists = c.selector->pool()->with_lists([](auto& lists) { return lists.size(); });
    if (quic()) {
      EXPECT_EQ(pool_lists, 0u);
      EXPECT_EQ(server.tcp->node->accepted(), 0u);
      EXPECT_EQ(server.quic->record().prefaces.size(), tunnels);
    } else {
      EXPECT_TRUE(server.quic->record().prefaces.empty());
      EXPECT_EQ(server.quic->record().handshakes, 0u);
    }
  }
};

TEST_P(TunnelContract, EchoesTcpAndUdpAndCountsTheFlows) {
  auto c = config();
  auto tcp = open(c, targets.tcp_port());
  ASSERT_TRUE(tcp) << tcp.error().display();
  EXPECT_EQ(echo(*tcp, "hello tunnel!"), "hello tunnel!");
  auto udp = open(c, targets.udp_port(), VlessCommand::Udp);
  ASSERT_TRUE(udp) << udp.error().display();
  EXPECT_EQ(echo(*udp, "one datagram"), "one datagram");

  const auto& m = *c.metrics;
  EXPECT_EQ(m.tcp_flows_started, 1u);
  EXPECT_EQ(m.udp_flows_started, 1u);
  EXPECT_EQ(m.flows_in_flight, 0u);
  EXPECT_EQ(m.peak_flows_in_flight, 1u);
  EXPECT_EQ(m.carrier_connections_ready, 2u);
  EXPECT_EQ(m.latency_samples().size(), 2u);
  // Header (one way each) plus the echoed bytes.
  EXPECT_GE(m.total_upload_bytes, 13u + 12u);
  EXPECT_EQ(m.total_download_bytes, 13u + 12u);
  EXPECT_EQ(server.relay->record().requests.size(), 2u);
  const std::string target = "127.0.0.1:" + std::to_string(targets.tcp_port());
  EXPECT_TRUE(logs.contains(carrier().opened + target));
  EXPECT_TRUE(logs.contains("[client] connecting to server " + server.server_addr() + carrier().via +
                            " for Tcp " + target));
  expect_only_the_chosen_carrier(c, 2);
  if (quic()) {
    EXPECT_GT(m.quic_packets_sent, 0u);  // the sampler's first tick is immediate
  } else {
    EXPECT_EQ(m.fresh_connections, 2u);  // TCP and UDP tunnels use separate pool lists
  }
}

// Datagrams sent back to back come back one per read, however the
// carrier batched them. A QUIC stream keeps no write boundaries, so this
// holds over HTTP/2 only: one write is one DATA frame, one frame one read.
TEST_P(TunnelContract, UdpDatagramsKeepTheirBoundariesOverHttp2) {
  if (quic()) GTEST_SKIP() << "a QUIC carrier stream keeps no write boundaries";
  auto c = config();
  auto udp = open(c, targets.udp_port(), VlessCommand::Udp);
  ASSERT_TRUE(udp) << udp.error().display();
  const std::vector<std::string> datagrams = {"first", std::string(1500, 'b'), "third"};
  auto exchange = [&]() -> asio::awaitable<std::vector<std::string>> {
    for (const auto& d : datagrams)
      if (!co_await udp->send(as_bytes(d))) co_return std::vector<std::string>{"send failed"};
    std::vector<std::string> back;
    std::array<std::uint8_t, 4096> buf;
    while (back.size() < datagrams.size()) {
      auto n = co_await udp->recv(buf);
      if (!n || *n == 0) break;
      back.emplace_back(reinterpret_cast<const char*>(buf.data()), *n);
    }
    co_return back;
  };
  EXPECT_EQ(test::run(io, exchange()), datagrams);
}

// Megabytes each way, more than the node holds for a tunnel in either
// direction, so the node's hand-offs between its carrier and its relay fill,
// hold the sender back and resume: the bytes come back whole and in order,
// and a target's close reaches the client only after its last byte.
Bytes contract_bulk_pattern(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 16));
  return b;
}

// Reads until `size` bytes came or the tunnel ended.
asio::awaitable<Bytes> contract_read(VlessStream& s, std::size_t size) {
  Bytes got;
  std::array<std::uint8_t, 65536> buf;
  while (got.size() < size) {
    auto n = co_await s.recv(buf);
    if (!n || *n == 0) break;
    got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  co_return got;
}

TEST_P(TunnelContract, BulkBytesKeepTheirOrderBothWaysAndTheEndComesAfterThem) {
  constexpr std::size_t kBulk = 8 * 1024 * 1024;
  const Bytes pattern = contract_bulk_pattern(kBulk);
  auto c = config();

  auto echoed = open(c, targets.tcp_port());
  ASSERT_TRUE(echoed) << echoed.error().display();
  bool sent = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    for (std::size_t at = 0; at < kBulk; at += 256 * 1024)
      if (!co_await echoed->send(ByteView(pattern).subspan(at, 256 * 1024))) co_return;
    sent = true;
  }, asio::detached);
  const Bytes back = test::run(io, contract_read(*echoed, kBulk));
  EXPECT_TRUE(sent);
  EXPECT_TRUE(back == pattern) << "echoed " << back.size() << " of " << kBulk << " bytes, or out of order";

  // A target that sends the bulk and closes at once.
  asio::ip::tcp::acceptor sender(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto socket = co_await sender.async_accept(asio::use_awaitable);
    co_await asio::async_write(socket, asio::buffer(pattern), asio::use_awaitable);
  }, asio::detached);
  auto closing = open(c, sender.local_endpoint().port());
  ASSERT_TRUE(closing) << closing.error().display();
  const Bytes all = test::run(io, contract_read(*closing, kBulk));
  EXPECT_TRUE(all == pattern) << "read " << all.size() << " of " << kBulk << " bytes before the end";
  std::array<std::uint8_t, 16> after;
  const auto end = test::run(io, closing->recv(after));
  ASSERT_TRUE(end) << end.error().display();
  EXPECT_EQ(*end, 0u);
}

TEST_P(TunnelContract, PayloadAfterTheResponseHeaderIsReadFirst) {
  test::EchoTargets greeter(io, "greeting!");
  server.relay->set_fault(testbed::RelayFault::HeaderWithPayload);
  auto c = config();
  auto tunnel = open(c, greeter.tcp_port());
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  std::array<std::uint8_t, 4> small;
  // The greeting came in the same chunk as the header: handed out in pieces.
  auto first = test::run(io, tunnel->recv(small));
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small.data()), *first), "gree");
  EXPECT_EQ(echo(*tunnel, "ting!x").substr(0, 5), "ting!");
  expect_only_the_chosen_carrier(c, 1);
}

TEST_P(TunnelContract, AuthRefusalIsFinalWithItsCode) {
  for (std::uint8_t code : {0x01, 0x03, 0x05, 0x7f, 0x00}) {
    SCOPED_TRACE(static_cast<int>(code));
    logs.clear();
    server.relay->set_addon(code);
    auto c = config();
    auto tunnel = open(c, targets.tcp_port());
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.error().display(), fmt::format("VLESS auth failed with code 0x{:02x}", code));
    EXPECT_TRUE(logs.contains(
        fmt::format("[client] VLESS auth failure addon received{}: 0x{:02x}", carrier().refusal_tag, code)));
    // No fallback to HTTP/2, no QUIC backoff, no failover.
    EXPECT_FALSE(c.selector->state().quic_backoff_until);
    EXPECT_FALSE(c.selector->state().group_cooldowns[0]);
    const auto& m = *c.metrics;
    EXPECT_EQ(m.tcp_flows_started, 1u);
    EXPECT_EQ(m.tcp_flow_failures, 1u);
    EXPECT_EQ(m.auth_failures, 1u);
    EXPECT_EQ(m.flows_in_flight, 0u);
  }
  if (quic()) {
    EXPECT_EQ(server.tcp->node->accepted(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothCarriers, TunnelContract, ::testing::ValuesIn(kCarriers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenvex::client
