// Tunnels end to end over the QUIC carrier, with the HTTP/2 carrier of the
// same node (same address and port) behind it.
#include <gtest/gtest.h>

#include <thread>

#include "log/log.h"
#include "node/quic_node.h"
#include "tunnel_test_support.h"

namespace quenvex::client {
namespace {
using test::run_until_done;

class QuicTunnel : public ::testing::Test {
 protected:
  asio::io_context io;
  test::EchoTargets targets{io};
  log::Capture logs;
  std::shared_ptr<testbed::Relay> relay;
  std::unique_ptr<testbed::QuicNode> quic_node;
  std::unique_ptr<test::RelayNode> tcp_node;

  void SetUp() override { start(testbed::QuicFault::None); }
  void start(testbed::QuicFault fault) {
    testbed::RelayConfig relay_config;
    relay_config.user_id = test::kTunnelUser;
    relay = std::make_shared<testbed::Relay>(relay_config);
    testbed::QuicNodeConfig config;
    config.server_key = test::kNodeKey;
    config.service = testbed::QuicNodeService::Relay;
    config.relay = relay;
    config.fault = fault;
    quic_node = std::make_unique<testbed::QuicNode>(config);
    ASSERT_FALSE(quic_node->start());
    tcp_node = std::make_unique<test::RelayNode>(io, "127.0.0.1", testbed::RelayConfig{}, quic_node->port());
    tcp_node->relay = relay;  // one relay behind both carriers
  }
  void TearDown() override {
    if (quic_node) quic_node->stop();
  }

  TunnelConfig config() {
    return test::tunnel_config({tcp_node->server_addr()}, std::make_shared<test::ScriptedRandom>(),
                               CarrierSetting::kQuicAnyPort);
  }
  ClientResult<VlessStream> open(const TunnelConfig& c, std::uint16_t port, VlessCommand cmd = VlessCommand::Tcp) {
    return run_until_done(io, open_tunnel(c, "127.0.0.1", port, cmd));
  }
};

TEST_F(QuicTunnel, EchoesTcpAndUdpWithoutTouchingThePool) {
  auto c = config();
  auto tcp = open(c, targets.tcp_port());
  ASSERT_TRUE(tcp) << tcp.error().display();
  EXPECT_EQ(run_until_done(io, test::echo_through(*tcp, "hello over quic")), "hello over quic");
  auto udp = open(c, targets.udp_port(), VlessCommand::Udp);
  ASSERT_TRUE(udp) << udp.error().display();
  EXPECT_EQ(run_until_done(io, test::echo_through(*udp, "a datagram")), "a datagram");

  EXPECT_TRUE(logs.contains("[client] VLESS tunnel open over QUIC for 127.0.0.1:" + std::to_string(targets.tcp_port())));
  EXPECT_EQ(c.selector->pool()->with_lists([](auto& lists) { return lists.size(); }), 0u);
  EXPECT_EQ(tcp_node->node->accepted(), 0u);
  const auto& m = *c.metrics;
  EXPECT_EQ(m.carrier_connections_ready, 2u);
  EXPECT_EQ(m.tcp_flows_started, 1u);
  EXPECT_EQ(m.udp_flows_started, 1u);
  EXPECT_EQ(m.flows_in_flight, 0u);
  EXPECT_GT(m.quic_packets_sent, 0u);  // the sampler's first tick is immediate
  EXPECT_EQ(quic_node->record().prefaces.size(), 2u);
}

TEST_F(QuicTunnel, AuthFailureIsFinalAndLeavesTheBackoffAlone) {
  relay->set_addon(0x03);
  auto c = config();
  auto tunnel = open(c, targets.tcp_port());
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().display(), "VLESS auth failed with code 0x03");
  EXPECT_FALSE(c.selector->state().quic_backoff_until);
  EXPECT_EQ(tcp_node->node->accepted(), 0u);
  EXPECT_TRUE(logs.contains("[client] VLESS auth failure addon received (QUIC): 0x03"));
  EXPECT_EQ(c.metrics->auth_failures, 1u);
}

TEST_F(QuicTunnel, ExchangeFailureFallsBackToHttp2AndStartsTheBackoff) {
  relay->set_fault(testbed::RelayFault::CloseBeforeReply, 1);  // the QUIC attempt only
  auto c = config();
  auto tunnel = open(c, targets.tcp_port());
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  EXPECT_EQ(run_until_done(io, test::echo_through(*tunnel, "over h2 now")), "over h2 now");
  EXPECT_TRUE(c.selector->state().quic_backoff_until);
  EXPECT_EQ(tcp_node->node->accepted(), 1u);
  EXPECT_TRUE(logs.contains("[client] server closed before sending VLESS response (QUIC)"));
  EXPECT_TRUE(logs.contains("[client] QUIC carrier failed for Tcp 127.0.0.1:" + std::to_string(targets.tcp_port()) +
                            " (IO error: server closed connection before sending VLESS response); falling back to HTTP/2"));
  EXPECT_EQ(c.metrics->tcp_flows_started, 2u);
  EXPECT_EQ(c.metrics->tcp_flow_failures, 1u);
}

TEST_F(QuicTunnel, RefusedQuicConnectionCountsAConnectFailureAndFallsBack) {
  quic_node->stop();
  tcp_node.reset();
  start(testbed::QuicFault::RejectToken);
  auto c = config();
  auto tunnel = open(c, targets.tcp_port());
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  const std::string prefix = "[client] QUIC carrier connect to " + tcp_node->server_addr() +
                             " failed: QUIC carrier error: quic carrier connect error: ";
  bool logged = false;
  for (const auto& m : logs.messages()) logged |= m.starts_with(prefix);
  EXPECT_TRUE(logged);
  EXPECT_EQ(c.metrics->carrier_connect_failures, 1u);
  EXPECT_EQ(c.metrics->carrier_connections_ready, 1u);  // the HTTP/2 connection
  EXPECT_EQ(tcp_node->node->accepted(), 1u);
}

}  // namespace
}  // namespace quenvex::client
