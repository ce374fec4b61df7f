// Tunnels over the HTTP/2 carrier where it differs from QUIC: the pool of
// carrier connections, group failover, pressure, the fall back from QUIC and
// the deadlines. The cases both carriers share are in
// tunnel_contract_test.cpp.
#include <gtest/gtest.h>

#include "log/log.h"
#include "tunnel_test_support.h"

namespace quenvex::client {
namespace {
using namespace std::chrono_literals;

// Each test gets its own io_context, echo targets running on it and a log capture; the helpers
// below drive one coroutine on that context until it finishes and return its result.
class Http2Tunnel : public ::testing::Test {
 protected:
  asio::io_context io;
  test::EchoTargets targets{io};
  log::Capture logs;

  // Opens a tunnel to any host and port with the given command; `config` carries the selector,
  // pool and metrics, so repeated opens with one config share carrier connections.
  ClientResult<VlessStream> open(const TunnelConfig& config, std::string host, std::uint16_t port,
                                 VlessCommand cmd = VlessCommand::Tcp) {
    return test::run(io, open_tunnel(config, std::move(host), port, cmd));
  }
  std::string echo(VlessStream& s, std::string text) {
    return test::run(io, test::echo_through(s, std::move(text)));
  }
  // On a manual clock that jumps ahead whenever the loopback world is quiet.
  ClientResult<VlessStream> open_on(runtime::ManualClock& clock, const TunnelConfig& config) {
    // Always targets the TCP echo port; `.clock` lets test::run advance that clock when nothing
    // else is pending, so deadlines pass without real waiting.
    return test::run(io, open_tunnel(config, "127.0.0.1", targets.tcp_port(), VlessCommand::Tcp),
                     {.clock = &clock});
  }
};

// Each case starts a fresh node and config, so the metric checks count from zero per case: exactly
// one failed TCP flow and nothing left in flight.
TEST_F(Http2Tunnel, ResponseFaultsBecomeTheirErrors) {
  struct Case {
    testbed::RelayFault fault;
    std::optional<std::uint8_t> addon;
    std::string display;
  };
  // Each relay fault is paired with the exact text the client reports; ShortFirstChunk sends a
  // reply too short to parse as a VLESS header.
  const Case cases[] = {
      {testbed::RelayFault::CloseBeforeReply,
       {},
       "IO error: server closed connection before sending VLESS response"},
      {testbed::RelayFault::ShortFirstChunk,
       {},
       "VLESS parse error: buffer too short to contain a complete VLESS header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    // The node is scoped to one loop pass, so no connection carries over from one case to the
    // next.
    test::RelayNode node(io, "127.0.0.1", {.addon = c.addon, .fault = c.fault});
    auto config = test::tunnel_config({node.server_addr()});
    auto tunnel = open(config, "127.0.0.1", targets.tcp_port());
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.error().display(), c.display);
    EXPECT_EQ(config.metrics->tcp_flow_failures, 1u);
    EXPECT_EQ(config.metrics->flows_in_flight, 0u);
  }
  // Logs are never cleared between cases, so this line from the CloseBeforeReply case is still
  // present after the loop.
  EXPECT_TRUE(logs.contains("[client] server closed before sending VLESS response"));
}

TEST_F(Http2Tunnel, SixtyFifthTcpAndSeventeenthUdpTunnelOpenANewConnection) {
  test::RelayNode node(io, "127.0.0.1");
  auto config = test::tunnel_config({node.server_addr()});
  std::vector<VlessStream> open_tunnels;
  for (int i = 0; i < 65; ++i) {
    auto t = open(config, "127.0.0.1", targets.tcp_port());
    ASSERT_TRUE(t) << i << ": " << t.error().display();
    open_tunnels.push_back(std::move(*t));
  }
  EXPECT_EQ(node.node->accepted(), 2u);
  EXPECT_EQ(config.metrics->fresh_connections, 2u);
  EXPECT_EQ(config.metrics->reused_connections, 63u);
  EXPECT_EQ(open_tunnels[0].pool_slot().connection()->active_streams, 64u);
  EXPECT_EQ(open_tunnels[64].pool_slot().connection()->active_streams, 1u);

  for (int i = 0; i < 17; ++i) {
    auto t = open(config, "127.0.0.1", targets.udp_port(), VlessCommand::Udp);
    ASSERT_TRUE(t) << i;
    open_tunnels.push_back(std::move(*t));
  }
  EXPECT_EQ(node.node->accepted(), 4u);

  // Closing tunnels gives their places back; the last one marks it idle.
  auto first_connection = open_tunnels[0].pool_slot().connection();
  // Dropping the 64 streams on the first connection returns all of its places, bringing its count
  // to 0.
  open_tunnels.erase(open_tunnels.begin(), open_tunnels.begin() + 64);
  EXPECT_EQ(first_connection->active_streams, 0u);
  auto again = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pool_slot().connection(), first_connection);
}

// Failing to open on a reused connection costs one retry on a new connection, not a group
// failover.
TEST_F(Http2Tunnel, FailureOnAReusedConnectionRetriesOnceOnAFreshOne) {
  test::RelayNode node(io, "127.0.0.1");
  auto config = test::tunnel_config({node.server_addr()});
  auto first = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(first);
  // The relay fails the next exchange only: the attempt on the reused first connection fails, and
  // the retry on a second connection succeeds, so 2 connections are accepted.
  node.relay->set_fault(testbed::RelayFault::CloseBeforeReply, 1);
  auto second = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(echo(*second, "after retry"), "after retry");
  EXPECT_NE(second->pool_slot().connection(), first->pool_slot().connection());
  EXPECT_EQ(node.node->accepted(), 2u);
  EXPECT_EQ(config.metrics->reused_connection_failures, 1u);
  EXPECT_EQ(config.metrics->fresh_connections, 2u);
  EXPECT_FALSE(config.selector->state().group_cooldowns[0]);  // not a group failure
  EXPECT_TRUE(logs.contains(
      "[client] reused connection to " + node.server_addr() +
      " failed (IO error: server closed connection before sending VLESS response); retrying fresh"));
  // The failed connection left the pool: the next tunnel reuses the fresh one.
  auto third = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->pool_slot().connection(), second->pool_slot().connection());

  // When the retry fails too, its error is returned.
  node.relay->set_fault(testbed::RelayFault::CloseBeforeReply, 2);
  auto fourth = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().kind(), ClientError::Kind::Io);
  EXPECT_EQ(node.node->accepted(), 3u);
}

TEST_F(Http2Tunnel, AbandonedOpenGivesItsPlaceBack) {
  test::RelayNode node(io, "127.0.0.1");
  auto config = test::tunnel_config({node.server_addr()});
  auto first = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(first);
  auto connection = first->pool_slot().connection();
  node.relay->set_fault(testbed::RelayFault::ReplyLate);
  // The 300 ms deadline on the real clock ends the open while the relay holds back its reply,
  // abandoning a stream that was already placed on `connection`.
  auto abandoned = test::run(
      io, runtime::with_timeout(*runtime::system_clock(), 300ms,
                                open_tunnel(config, "127.0.0.1", targets.tcp_port(), VlessCommand::Tcp)));
  EXPECT_FALSE(abandoned);
  EXPECT_EQ(connection->active_streams, 1u);  // only the first tunnel
}

// The config and its selector outlive two io_contexts. The pool must be cleared before each
// context is destroyed, so the second runtime builds its own connection instead of touching
// sockets of a context that no longer exists.
TEST_F(Http2Tunnel, AClearedPoolLetsTheSelectorServeTheNextRuntime) {
  std::optional<TunnelConfig> config;
  std::uint16_t node_port = 0;
  // Each runtime has its own context, targets and node on the same port.
  auto tunnel_once = [&](asio::io_context& runtime_io) {
    test::EchoTargets runtime_targets(runtime_io);
    // `node_port` starts at 0, so the first node takes any free port. The second node binds that
    // same port, which lets one server address in the shared config reach both runtimes.
    test::RelayNode node(runtime_io, "127.0.0.1", testbed::RelayConfig{}, node_port);
    node_port = node.node->endpoint().port();
    if (!config) config = test::tunnel_config({node.server_addr()});
    auto t = test::run(runtime_io,
                       open_tunnel(*config, "127.0.0.1", runtime_targets.tcp_port(), VlessCommand::Tcp));
    EXPECT_TRUE(t);
    if (t) {
      EXPECT_EQ(test::run(runtime_io, test::echo_through(*t, "ping")), "ping");
    }
    EXPECT_EQ(node.node->accepted(), 1u);  // a connection of this runtime, never the old one
    // Replacing the stream destroys it while this runtime's context still exists, before the pool
    // is cleared.
    t = std::unexpected(ClientError::io(transport::IoErrorKind::Other, "done"));
    // The runtime is about to end: its connections and sweeper go first.
    config->selector->pool()->clear();
  };
  {
    asio::io_context first;
    tunnel_once(first);
  }
  asio::io_context second;
  tunnel_once(second);
}

// Group 0 refuses the connection, so the open is served by group 1. Group 1 becomes active and
// group 0 cools down. The failed try still counts as a flow failure, while only the successful
// build counts as ready and fresh.
TEST_F(Http2Tunnel, AfterAConnectionFailureTheFailoverGroupBecomesActive) {
  test::RelayNode node(io, "127.0.0.3");
  const std::string dead = "127.0.0.2:1";  // nothing listens there
  auto config = test::tunnel_config({dead, node.server_addr()});
  auto tunnel = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  auto st = config.selector->state();
  EXPECT_EQ(st.active_group, 1u);
  EXPECT_TRUE(st.group_cooldowns[0]);
  EXPECT_FALSE(st.group_cooldowns[1]);
  EXPECT_TRUE(logs.contains("[client] TCP connect failed to 127.0.0.2:1: Connection refused"));
  EXPECT_TRUE(logs.contains(
      "[client] connection build to group 0 at 127.0.0.2:1 failed (IO error: Connection refused); "
      "trying failover group 1 at " +
      node.server_addr()));
  const auto& m = *config.metrics;
  EXPECT_EQ(m.carrier_connect_failures, 1u);
  EXPECT_EQ(m.tcp_flow_failures, 1u);
  EXPECT_EQ(m.carrier_connections_ready, 1u);
  EXPECT_EQ(m.fresh_connections, 1u);
  EXPECT_EQ(m.flows_in_flight, 0u);
}

// When every group refuses, the last error is returned and both groups cool down, but the active
// group is not moved. Each attempt adds one connect failure and one flow failure.
TEST_F(Http2Tunnel, BothGroupsFailingReportsTheSecondError) {
  auto config = test::tunnel_config({"127.0.0.2:1", "127.0.0.3:1"});
  auto tunnel = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().display(), "IO error: Connection refused");
  auto st = config.selector->state();
  EXPECT_TRUE(st.group_cooldowns[0] && st.group_cooldowns[1]);
  EXPECT_EQ(st.active_group, 0u);
  EXPECT_EQ(config.metrics->carrier_connect_failures, 2u);
  EXPECT_EQ(config.metrics->tcp_flow_failures, 2u);
}

// Unlike a refused connection, a failed exchange on a fresh connection sends this tunnel to group
// 1 but leaves group 0 active, though group 0 does cool down.
TEST_F(Http2Tunnel, AfterAnExchangeFailureOnAFreshConnectionTheActiveGroupStays) {
  test::RelayNode failing(io, "127.0.0.2", {.fault = testbed::RelayFault::CloseBeforeReply});
  test::RelayNode healthy(io, "127.0.0.3");
  auto config = test::tunnel_config({failing.server_addr(), healthy.server_addr()});
  auto tunnel = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  EXPECT_EQ(test::run(io, test::echo_through(*tunnel, "via failover")), "via failover");
  auto st = config.selector->state();
  EXPECT_EQ(st.active_group, 0u);
  EXPECT_TRUE(st.group_cooldowns[0]);
  EXPECT_TRUE(logs.contains("[client] group 0 failed; trying failover at " + healthy.server_addr()));
  EXPECT_EQ(config.metrics->tcp_flow_failures, 1u);
  EXPECT_EQ(config.metrics->fresh_connections, 1u);  // only the first obtain counts
}

// An auth refusal tries no other group: the healthy node sees no connection, and the refusing
// group is not cooled down. Addon 0x02 is reported as ExpiredUuid.
TEST_F(Http2Tunnel, AuthFailureIsFinal) {
  test::RelayNode refusing(io, "127.0.0.2", {.addon = 0x02});
  test::RelayNode healthy(io, "127.0.0.3");
  auto config = test::tunnel_config({refusing.server_addr(), healthy.server_addr()});
  auto tunnel = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_FALSE(tunnel);
  ASSERT_TRUE(tunnel.error().is_vless_auth());
  EXPECT_EQ(tunnel.error().debug(), "VlessAuth(ExpiredUuid)");
  EXPECT_EQ(healthy.node->accepted(), 0u);
  EXPECT_FALSE(config.selector->state().group_cooldowns[0]);
  EXPECT_EQ(config.metrics->auth_failures, 1u);
}

// The first pressure signal moves future connections to group 1, and the tunnel that carried it
// stays usable. A second signal within the hold adds to `pressure_signals` but not to
// `pressure_shifts`: 2 signals, 1 shift.
TEST_F(Http2Tunnel, PressureMovesFutureConnectionsOnceWithinTheHold) {
  test::RelayNode first_node(io, "127.0.0.2", {.addon = proxy::vless::kAddonPressure});
  test::RelayNode second_node(io, "127.0.0.3", {.addon = proxy::vless::kAddonPressure});
  auto config = test::tunnel_config({first_node.server_addr(), second_node.server_addr()});
  auto first = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(first);
  EXPECT_EQ(test::run(io, test::echo_through(*first, "still open")), "still open");
  EXPECT_EQ(config.selector->state().active_group, 1u);
  EXPECT_TRUE(logs.contains("[client] server under pressure; shifted future connections to another group"));
  // The next group signals too, within the 30 s hold: counted, not moved.
  logs.clear();
  auto second = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(second);
  EXPECT_EQ(second_node.relay->record().requests.size(), 1u);
  EXPECT_EQ(config.selector->state().active_group, 1u);
  EXPECT_EQ(config.metrics->pressure_signals, 2u);
  EXPECT_EQ(config.metrics->pressure_shifts, 1u);
  EXPECT_FALSE(logs.contains("[client] server under pressure; shifted future connections to another group"));
}

// Only a TCP listener serves this port, so the QUIC connect times out after 2 s and the same open
// falls back to HTTP/2. The QUIC try and the HTTP/2 try each count as a started TCP flow: 2 for
// one open.
TEST_F(Http2Tunnel, QuicFailureFallsBackToHttp2AndBacksOff) {
  test::RelayNode node(io, "127.0.0.1");  // no QUIC listener on its port
  auto config = test::tunnel_config({node.server_addr()}, std::make_shared<test::ScriptedRandom>(),
                                    CarrierKind::QuicAnyPort);
  auto tunnel = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  EXPECT_TRUE(config.selector->state().quic_backoff_until);
  EXPECT_EQ(config.metrics->tcp_flows_started, 2u);
  EXPECT_EQ(config.metrics->carrier_connect_failures, 1u);
  EXPECT_TRUE(
      logs.contains("[client] QUIC carrier connect to " + node.server_addr() + " timed out after 2s"));
  bool fell_back = false;
  // The failure reason in parentheses is not fixed, so only the start and end of the log line are
  // matched.
  for (const auto& m : logs.messages())
    fell_back |=
        m.starts_with("[client] QUIC carrier failed for Tcp 127.0.0.1:" + std::to_string(targets.tcp_port()) +
                      " (") &&
        m.ends_with("); falling back to HTTP/2");
  EXPECT_TRUE(fell_back);

  // During the backoff the QUIC try is skipped, so this open adds just one started flow: 3 in
  // total.
  auto again = open(config, "127.0.0.1", targets.tcp_port());
  ASSERT_TRUE(again);
  EXPECT_TRUE(logs.contains("[client] QUIC carrier in backoff for Tcp 127.0.0.1:" +
                            std::to_string(targets.tcp_port()) + "; using HTTP/2"));
  EXPECT_EQ(config.metrics->tcp_flows_started, 3u);
}

TEST_F(Http2Tunnel, ALateReplyEndsTheExchangeAtFifteenSeconds) {
  auto clock = std::make_shared<runtime::ManualClock>();
  // The node and the client share one manual clock, so the node's late reply and the client's
  // deadline are measured on the same time line.
  test::RelayNode late(io, "127.0.0.1", {.fault = testbed::RelayFault::ReplyLate, .clock = clock});
  auto config = test::tunnel_config({late.server_addr()}, std::make_shared<test::ScriptedRandom>(),
                                    CarrierKind::Http2, clock);
  const auto start = clock->now();
  auto tunnel = open_on(*clock, config);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().display(), "IO error: VLESS handshake timed out");
  // Time moves only when the loopback world is quiet, so the clock lands on the 15 s deadline
  // exactly.
  EXPECT_EQ(clock->now() - start, std::chrono::seconds(15));
  EXPECT_TRUE(logs.contains("[client] VLESS handshake timed out after 15s to " + late.server_addr()));
  EXPECT_EQ(config.metrics->timeout_failures, 1u);
  EXPECT_EQ(config.metrics->flows_in_flight, 0u);
}

TEST_F(Http2Tunnel, ASilentNodeFailsTheDecoyHandshakeAtFifteenSeconds) {
  auto clock = std::make_shared<runtime::ManualClock>();
  // The silent node accepts the TCP connection but never answers, so the decoy TLS handshake is
  // what times out, not the VLESS exchange.
  test::RelayNode silent(io, "127.0.0.1", {.clock = clock}, 0, testbed::NodeFault::Silent);
  auto config = test::tunnel_config({silent.server_addr()}, std::make_shared<test::ScriptedRandom>(),
                                    CarrierKind::Http2, clock);
  const auto start = clock->now();
  auto tunnel = open_on(*clock, config);
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().debug(), "Tls(Timeout)");
  EXPECT_EQ(clock->now() - start, std::chrono::seconds(15));
  EXPECT_TRUE(logs.contains("[client] TLS handshake failed: Timeout"));
  // A handshake timeout counts as a group failure, so group 0 cools down.
  EXPECT_TRUE(config.selector->state().group_cooldowns[0]);
}

}  // namespace
}  // namespace quenvex::client
