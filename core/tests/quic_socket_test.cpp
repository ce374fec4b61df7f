// The carrier's own socket: which local port it binds, the errors of the
// port rule with real sockets, the protect hook, and a refused server name.
#include <gtest/gtest.h>

#include <optional>

#include <asio/ip/udp.hpp>

#include "log/log.h"
#include "quic_test_support.h"
#include "transport/quic/carrier.h"

namespace quenvex::test {
namespace {

using namespace transport::quic;
using Endpoint = asio::ip::udp::endpoint;

// Holds a UDP port on every IPv4 address, as another program would.
struct PortHolder {
  asio::io_context io;
  asio::ip::udp::socket socket{io};
  std::error_code error;
  explicit PortHolder(std::uint16_t port) {
    socket.open(asio::ip::udp::v4(), error);
    if (!error) socket.bind({asio::ip::address_v4::any(), port}, error);
  }
};

struct Outcome {
  std::optional<QuicCarrierError> error;
  std::uint16_t local_port = 0;
};

Outcome connect(Endpoint server, CarrierSetting setting, ProtectHook protect = {},
                std::string suffix = "decoy.example") {
  return run([&]() -> asio::awaitable<Outcome> {
    auto conn = co_await connect_quic_carrier(server, suffix, kQuicTestKey, setting, protect);
    if (!conn) co_return Outcome{conn.error(), 0};
    co_return Outcome{std::nullopt, conn->local_port()};
  }());
}

Endpoint loopback(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }

TEST(QuicCarrierSocket, ServerPortBelowTwoLeavesNoCandidate) {
  for (std::uint16_t port : {1, 0}) {
    auto out = connect(loopback(port), {});
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->display(), "quic carrier endpoint error: no available client QUIC port in 1.." +
                                        std::to_string(port) + ": no candidate ports");
  }
}

TEST(QuicCarrierSocket, FixedPortOutOfRangeFailsBeforeAnySocket) {
  auto out = connect(loopback(20000), {.kind = CarrierKind::QuicFixedPort, .client_port = 20000});
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->text(),
            "client QUIC port 20000 must be in 1..20000 (strictly less than the server QUIC port)");
}

TEST(QuicCarrierSocket, FixedPortInUseFailsAtOnceWithTheSystemText) {
  PortHolder held(0);
  ASSERT_FALSE(held.error);
  const auto port = held.socket.local_endpoint().port();
  auto out = connect(loopback(static_cast<std::uint16_t>(port + 1)),
                     {.kind = CarrierKind::QuicFixedPort, .client_port = port});
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->kind(), QuicCarrierError::Kind::Endpoint);
  EXPECT_EQ(out.error->text(), "Address already in use");  // no search for another port
}

TEST(QuicCarrierSocket, AnyPortSkipsATakenPortAndUsesTheNextLower) {
  auto node = start_quic_node();
  PortHolder held(static_cast<std::uint16_t>(node->port() - 1));
  ASSERT_FALSE(held.error) << held.error.message();
  auto out = connect(node->endpoint(), {.send_preface = true});
  ASSERT_FALSE(out.error.has_value()) << out.error->display();
  // The next lower port, unless a test running beside this one holds that
  // too at the moment: then one of the few below it.
  EXPECT_LT(out.local_port, node->port() - 1);
  EXPECT_GE(out.local_port, node->port() - 8);
}

TEST(QuicCarrierSocket, EveryPortTakenNamesTheServerPortAndTheLastFailure) {
  // Ports 2 and 1 need privilege; unprivileged the system refuses them, so
  // the expected text is whatever binding port 1 gives us here.
  PortHolder two(2);
  PortHolder one(1);
  const std::string last = one.error ? one.error.message() : "Address already in use";
  auto out = connect(loopback(3), {});
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->display(),
            "quic carrier endpoint error: no available client QUIC port in 1..3: "
            "quic carrier endpoint error: " +
                last);
}

TEST(QuicCarrierSocket, ProtectHookRefusalIsLoggedAndTheConnectionGoesOn) {
  auto node = start_quic_node();
  log::Capture capture;
  int calls = 0;
  int seen_fd = -1;
  auto hook = std::make_shared<const std::function<bool(int)>>([&](int fd) {
    ++calls;
    seen_fd = fd;
    return false;
  });
  auto out = connect(node->endpoint(), {}, hook);
  EXPECT_FALSE(out.error.has_value()) << out.error->display();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(capture.contains(
      fmt::format("[quic] protect({}) returned false for QUIC carrier UDP socket", seen_fd)));
  auto records = capture.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].category, log::category::kQuic);
  EXPECT_EQ(records[0].level, log::Level::Warn);
}

TEST(QuicCarrierSocket, ServerNameTheTlsLibraryRefusesIsAConnectError) {
  auto node = start_quic_node();
  auto out = connect(node->endpoint(), {}, {}, std::string(300, 'a'));  // over 255 bytes
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->kind(), QuicCarrierError::Kind::Connect);
  EXPECT_EQ(out.error->text(), "The request is invalid.");
}

}  // namespace
}  // namespace quenvex::test
