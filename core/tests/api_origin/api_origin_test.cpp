// One API request the whole way: the API host resolved through tunnels (test
// node -> unbound), a tunnel to it on port 443 (test node -> nginx), TLS to
// nginx inside it, one HTTP/1.1 request. Over both carriers. The peers come
// from the ctest fixtures "unbound", "api_origin" and "test_pki".
#include <gtest/gtest.h>

#include <fstream>

#include "client/api/http_api_client.h"
#include "dns_test_support.h"
#include "fixture_ports.h"
#include "testing/build_path.h"
#include "testing/test_run.h"

namespace quenvex::client::api {
namespace {

using test::loopback;
using test::port_from;

const std::string kApiHost = "api.quenvex.test";

// Sends tunnelled DNS lookups to the resolver fixture, and maps kApiHost on kApiPort to the origin
// fixture, both on loopback at ports read from the fixtures' port files.
testbed::RelayConfig relay_config() {
  auto remap = test::resolvers_to(loopback(port_from(quenvex_test::run_file(quenvex_test::build_path(QUENVEX_UNBOUND_PORT_FILE)))));
  remap[{kApiHost, kApiPort}] = loopback(port_from(quenvex_test::run_file(quenvex_test::build_path(QUENVEX_NGINX_PORT_FILE))));
  return {.remap = std::move(remap)};
}

struct Reply {
  std::uint16_t status = 0;
  std::string body;
  std::string error;  // the failure's display text
};

// Runs each test once per carrier. Members are built in declaration order, so io exists before
// node, and node before config reads its server address.
class ApiOrigin : public ::testing::TestWithParam<CarrierKind> {
 protected:
  asio::io_context io;
  test::BothCarriersNode node{io, relay_config()};
  TunnelConfig config =
      test::tunnel_config({node.server_addr()}, std::make_shared<test::ScriptedRandom>(), GetParam());
  settings::CoreSettings settings{.api_host = kApiHost,
                                  .extra_ca_file = quenvex_test::build_path(QUENVEX_TEST_PKI_DIR) + "/ca.pem"};

  // A new client is made per call, so nothing carries over between requests. On failure only error
  // is set, leaving status 0 and body empty.
  Reply request(std::string method, std::string path, std::string body = "", std::string headers = "") {
    HttpApiClient client(config, settings);
    auto r = test::run(io, client.request(std::move(method), std::move(path), Bytes(body.begin(), body.end()),
                                          std::move(headers)));
    if (!r) return {.error = r.error().display()};
    return {r->status, std::string(r->body.begin(), r->body.end())};
  }
  std::size_t tunnels_to_the_origin() const {
    std::size_t n = 0;
    // Counts the relay's recorded requests whose port is kApiPort; each bool adds 0 or 1.
    for (const auto& t : node.relay->record().requests) n += t.port == kApiPort;
    return n;
  }
};

TEST_P(ApiOrigin, AnyStatusIsAnAnswer) {
  struct Case {
    std::string path;
    std::uint16_t status;
    std::string body;
  } cases[] = {
      {"/status/200", 200, R"({"ok":true})"},
      {"/status/204", 204, ""},
      {"/status/404", 404, R"({"error":"not found"})"},
      {"/status/500", 500, R"({"error":"boom"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Non-2xx statuses are checked the same way as 200: each gives an empty error with its status
    // and body.
    auto reply = request("GET", c.path);
    EXPECT_EQ(reply.error, "");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }
  EXPECT_EQ(tunnels_to_the_origin(), std::size(cases));  // a tunnel of its own for each request
}

TEST_P(ApiOrigin, OriginSeesTheClientsHeadAndTheCallersLines) {
  // The origin echoes the request line and then one name=value line per header, lower-cased, in
  // the order received.
  auto reply = request("POST", "/echo", "{}", "X-Trace: abc-123");
  ASSERT_EQ(reply.error, "");
  EXPECT_EQ(reply.body,
            "POST /echo HTTP/1.1\nhost=api.quenvex.test\nuser-agent=quenvex/0.1\naccept=application/json\n"
            "connection=close\ncontent-length=2\ncontent-type=application/json\nx-trace=abc-123\n");
  auto get = request("GET", "/echo");
  // Only this part of the echo is checked; a bodyless GET still gets Content-Length 0 and an empty
  // content-type line from the origin.
  EXPECT_NE(get.body.find("content-length=0\ncontent-type=\n"), std::string::npos) << get.body;
}

TEST_P(ApiOrigin, ResponsesAreBoundedAndChunkedOnesRefused) {
  auto exact = request("GET", "/exact");
  EXPECT_EQ(exact.error, "");
  EXPECT_EQ(exact.status, 200);
  // Over a million bytes and still accepted, while /over goes past the client's response bound.
  EXPECT_GT(exact.body.size(), 1'000'000u);
  EXPECT_EQ(request("GET", "/over").error, "api protocol error: HTTP response is too large");
  EXPECT_EQ(request("GET", "/chunked").error, "api protocol error: chunked HTTP responses are not supported");
}

TEST_P(ApiOrigin, OriginThatDoesNotVerifyIsRefused) {
  settings.extra_ca_file.clear();  // the test CA is no longer trusted
  auto reply = request("GET", "/status/200");
  EXPECT_TRUE(
      reply.error.starts_with("api protocol error: TLS error: Error in the certificate verification."))
      << reply.error;
}

TEST_P(ApiOrigin, UnresolvableHostFailsBeforeAnyTunnelToTheOrigin) {
  settings.api_host = "nowhere.quenvex.test";
  auto reply = request("GET", "/status/200");
  EXPECT_EQ(reply.error,
            "api connect error: DNS lookup failed for nowhere.quenvex.test:443: "
            "no DNS records: nowhere.quenvex.test:443");
  // No tunnel to kApiPort shows that the lookup failed before any connection to the origin was
  // tried.
  EXPECT_EQ(tunnels_to_the_origin(), 0u);
}

TEST_P(ApiOrigin, BadRequestPartsFailBeforeAnything) {
  EXPECT_EQ(request("GE T", "/x").error, "api protocol error: invalid HTTP method");
  EXPECT_EQ(request("GET", "/x", "", "X-A: 1\r\n").error, "api protocol error: empty header line");
  // Validation fails before any tunnel is opened, so the relay records no requests at all, DNS
  // lookups included.
  EXPECT_EQ(node.relay->record().requests.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothCarriers, ApiOrigin,
                         ::testing::Values(CarrierKind::Http2, CarrierKind::QuicAnyPort),
                         [](const auto& info) {
                           // The name is added to each instantiated test's name; QuicAnyPort is
                           // shown as Quic.
                           return info.param == CarrierKind::Http2 ? "Http2" : "Quic";
                         });

}  // namespace
}  // namespace quenvex::client::api
