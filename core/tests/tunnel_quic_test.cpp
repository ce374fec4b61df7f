// Tunnels over the QUIC carrier where it differs from HTTP/2: how a failed
// QUIC attempt falls back to the HTTP/2 carrier of the same node (same
// address and port). The cases both carriers share are in
// tunnel_contract_test.cpp.
#include <gtest/gtest.h>

#include "log/log.h"
#include "tunnel_test_support.h"

namespace quenvex::client {
namespace {

// Each test gets a fresh io_context, echo targets, a log capture and a node serving QUIC and
// HTTP/2 on one port over one relay.
class QuicTunnel : public ::testing::Test {
 protected:
  asio::io_context io;
  test::EchoTargets targets{io};
  log::Capture logs;
  // Optional so that a test can destroy the node and build one with a QUIC fault in its place.
  std::optional<test::BothCarriersNode> server;

  void SetUp() override { server.emplace(io); }

  TunnelConfig config() {
    // One server, with the QuicAnyPort carrier kind, so every open starts with a QUIC attempt.
    return test::tunnel_config({server->server_addr()}, std::make_shared<test::ScriptedRandom>(),
                               CarrierKind::QuicAnyPort);
  }
  ClientResult<VlessStream> open(const TunnelConfig& c, std::uint16_t port,
                                 VlessCommand cmd = VlessCommand::Tcp) {
    return test::run(io, open_tunnel(c, "127.0.0.1", port, cmd));
  }
};

TEST_F(QuicTunnel, ExchangeFailureFallsBackToHttp2AndStartsTheBackoff) {
  // A fault count of 1 hits only the first relay exchange, the QUIC attempt, so the HTTP/2 retry
  // gets a normal reply.
  server->relay->set_fault(testbed::RelayFault::CloseBeforeReply, 1);  // the QUIC attempt only
  auto c = config();
  auto tunnel = open(c, targets.tcp_port());
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  EXPECT_EQ(test::run(io, test::echo_through(*tunnel, "over h2 now")), "over h2 now");
  EXPECT_TRUE(c.selector->state().quic_backoff_until);
  EXPECT_EQ(server->tcp->node->accepted(), 1u);
  EXPECT_TRUE(logs.contains("[client] server closed before sending VLESS response (QUIC)"));
  EXPECT_TRUE(logs.contains(
      "[client] QUIC carrier failed for Tcp 127.0.0.1:" + std::to_string(targets.tcp_port()) +
      " (IO error: server closed connection before sending VLESS response); falling back to HTTP/2"));
  // Two flows start (the QUIC attempt and the HTTP/2 retry), and one of them fails.
  EXPECT_EQ(c.metrics->tcp_flows_started, 2u);
  EXPECT_EQ(c.metrics->tcp_flow_failures, 1u);
}

TEST_F(QuicTunnel, RefusedQuicConnectionCountsAConnectFailureAndFallsBack) {
  // Resetting first runs the old node's destructor, which stops its QUIC side before the faulty
  // node starts.
  server.reset();
  server.emplace(io, testbed::QuicFault::RejectToken);
  auto c = config();
  auto tunnel = open(c, targets.tcp_port());
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  const std::string prefix = "[client] QUIC carrier connect to " + server->server_addr() +
                             " failed: QUIC carrier error: quic carrier connect error: ";
  bool logged = false;
  for (const auto& m : logs.messages()) logged |= m.starts_with(prefix);
  EXPECT_TRUE(logged);
  EXPECT_EQ(c.metrics->carrier_connect_failures, 1u);
  // The refused QUIC connection never became ready, so the one ready connection is HTTP/2.
  EXPECT_EQ(c.metrics->carrier_connections_ready, 1u);  // the HTTP/2 connection
  EXPECT_EQ(server->tcp->node->accepted(), 1u);
}

}  // namespace
}  // namespace quenvex::client
