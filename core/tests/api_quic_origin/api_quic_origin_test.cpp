// One API request as a framed QUIC exchange the whole way: the API host
// resolved through tunnels (test node -> unbound), a UDP tunnel to it on port
// 443 (test node -> the in-process framed-QUIC origin), QUIC with the
// origin's certificate verified, one request and one response frame.
// unbound and the certificates come from the ctest fixtures "unbound" and
// "test_pki".
#include <gtest/gtest.h>

#include <fstream>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "client/api/http_api_client.h"
#include "client/api/quic_api_client.h"
#include "dns_test_support.h"
#include "fixture_ports.h"
#include "log/log.h"
#include "origin/quic_origin.h"
#include "testing/build_path.h"
#include "testing/test_run.h"

namespace quenvex::client::api {
namespace {

using testbed::QuicOriginFault;

const std::string kApiHost = "api.quenvex.test";
const std::string kPki = quenvex_test::build_path(QUENVEX_TEST_PKI_DIR);

// Started before the node, whose relay sends the API host's port 443 to it.
std::unique_ptr<testbed::QuicOrigin> start_origin(QuicOriginFault fault) {
  auto origin = std::make_unique<testbed::QuicOrigin>(testbed::QuicOriginConfig{
      .certificate_file = kPki + "/origin.pem", .key_file = kPki + "/origin.key", .fault = fault});
  EXPECT_FALSE(origin->start());
  return origin;
}

testbed::RelayConfig relay_to(const testbed::QuicOrigin& origin) {
  auto remap = test::resolvers_to(test::loopback(test::port_from(quenvex_test::run_file(quenvex_test::build_path(QUENVEX_UNBOUND_PORT_FILE)))));
  remap[{kApiHost, kApiPort}] = origin.endpoint();
  return {.remap = std::move(remap)};
}

// Completes once `done` holds, looking every few milliseconds.
template <typename Pred>
asio::awaitable<void> until(Pred done) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!done()) {
    timer.expires_after(std::chrono::milliseconds(5));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

struct Reply {
  std::uint16_t status = 0;
  std::string body;
  std::string error;  // the failure's display text
};

Reply reply_of(const ApiResult<HttpResponse>& r) {
  if (!r) return {.error = r.error().display()};
  return {r->status, std::string(r->body.begin(), r->body.end())};
}

// One origin with one fault, the node in front of it, a client configuration.
struct World {
  World(asio::io_context& io, CarrierKind carrier, QuicOriginFault fault)
      : origin(start_origin(fault)),
        node(io, relay_to(*origin)),
        config(test::tunnel_config({node.server_addr()}, std::make_shared<test::ScriptedRandom>(), carrier)) {
  }

  std::unique_ptr<testbed::QuicOrigin> origin;
  test::BothCarriersNode node;
  TunnelConfig config;
  settings::CoreSettings settings{.api_host = kApiHost, .extra_ca_file = kPki + "/ca.pem"};

  QuicApiClient client() const { return QuicApiClient(config, settings); }
  std::size_t tunnels_to_the_origin() const {
    std::size_t n = 0;
    for (const auto& t : node.relay->record().requests) n += t.port == kApiPort;
    return n;
  }
};

class ApiQuicOrigin : public ::testing::TestWithParam<CarrierKind> {
 protected:
  asio::io_context io;
  log::Capture logs;
  void TearDown() override {
    if (HasFailure())
      for (const auto& m : logs.messages()) std::cerr << m << "\n";
  }

  Reply request(const World& world, std::string path, std::string body) {
    auto client = world.client();
    auto reply = reply_of(test::run(io, client.request(std::move(path), Bytes(body.begin(), body.end()))));
    settle();
    return reply;
  }
  // Lets the connection's teardown (posted when the request let go of it)
  // run now rather than inside the io_context's destructor.
  void settle() {
    io.restart();
    for (int round = 0; round < 100 && io.poll() > 0; ++round) {
    }
  }
};

using ApiQuicExchange = ApiQuicOrigin;

TEST_P(ApiQuicExchange, RequestIsAnsweredAndTheConnectionClosesWithDone) {
  World world(io, GetParam(), QuicOriginFault::None);
  auto reply = request(world, "/v1/echo", "{\"a\":1}");
  EXPECT_EQ(reply.error, "");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "/v1/echo\n{\"a\":1}");
  EXPECT_EQ(world.tunnels_to_the_origin(), 1u);

  test::run(io, until([&] { return !world.origin->record().closes.empty(); }));
  const auto record = world.origin->record();
  ASSERT_EQ(record.requests.size(), 1u);
  EXPECT_EQ(record.requests[0].path, "/v1/echo");
  EXPECT_EQ(record.closes, std::vector<std::string>{"closed by peer: application error 0: done"});
}

TEST_P(ApiQuicExchange, EmptyBodyBothWays) {
  World world(io, GetParam(), QuicOriginFault::None);
  auto reply = request(world, "", "");
  EXPECT_EQ(reply.error, "");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "\n");
}

TEST_P(ApiQuicExchange, BadResponsesGiveTheirErrors) {
  struct Case {
    QuicOriginFault fault;
    std::string error;
  } cases[] = {
      {QuicOriginFault::ShortFrame, "api protocol error: response too short"},
      {QuicOriginFault::LengthMismatch, "api protocol error: response length mismatch"},
      {QuicOriginFault::Oversized, "api IO error: stream too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    World world(io, GetParam(), c.fault);
    EXPECT_EQ(request(world, "/x", "y").error, c.error);
    EXPECT_EQ(world.origin->record().requests.size(), 1u);
  }
}

TEST_P(ApiQuicExchange, SilentOriginLeavesTheRequestToTheCallersLimit) {
  using namespace asio::experimental::awaitable_operators;
  World world(io, GetParam(), QuicOriginFault::NeverAnswer);
  auto client = world.client();
  // The caller's limit stands in as "the origin has the whole request and
  // a few more rounds have passed".
  auto limit = [&]() -> asio::awaitable<void> {
    co_await until([&] { return !world.origin->record().requests.empty(); });
    asio::steady_timer grace(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
    co_await grace.async_wait(asio::use_awaitable);
  };
  auto first = test::run(io, client.request("/x", Bytes{1, 2, 3}) || limit());
  EXPECT_EQ(first.index(), 1u);
  settle();
}

TEST_P(ApiQuicOrigin, OriginThatDoesNotVerifyIsRefused) {
  World world(io, GetParam(), QuicOriginFault::None);
  world.settings.extra_ca_file.clear();  // the test CA is no longer trusted
  auto reply = request(world, "/x", "");
  EXPECT_EQ(reply.error, "api connect error: TLS handshake failed");
  EXPECT_EQ(world.origin->record().requests.size(), 0u);
}

TEST_P(ApiQuicOrigin, UnresolvableHostFailsBeforeAnyTunnelToTheOrigin) {
  World world(io, GetParam(), QuicOriginFault::None);
  world.settings.api_host = "nowhere.quenvex.test";
  EXPECT_EQ(request(world, "/x", "").error,
            "api connect error: DNS lookup failed for nowhere.quenvex.test:443: "
            "no DNS records: nowhere.quenvex.test:443");
  EXPECT_EQ(world.tunnels_to_the_origin(), 0u);
}

// Over the HTTP/2 carrier one tunnel write is one DATA frame and one DATA
// frame is one tunnel read, so the UDP tunnel keeps datagram boundaries. A
// QUIC carrier stream keeps none (an inner datagram of 1,200 bytes does not
// even fit one carrier packet): two QUIC packets read together become one
// undecryptable datagram. Only the handshake, whose long-header packets carry
// their own length, goes through there, so only the tests that end at or
// before the handshake run over both carriers.
INSTANTIATE_TEST_SUITE_P(BothCarriers, ApiQuicOrigin,
                         ::testing::Values(CarrierKind::QuicAnyPort, CarrierKind::Http2),
                         [](const auto& info) {
                           return info.param == CarrierKind::Http2 ? "Http2" : "Quic";
                         });
INSTANTIATE_TEST_SUITE_P(Http2Carrier, ApiQuicExchange, ::testing::Values(CarrierKind::Http2),
                         [](const auto&) { return "Http2"; });

}  // namespace
}  // namespace quenvex::client::api
