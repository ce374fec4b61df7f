// The xhttp carrier against the test node over loopback: request shape and
// settings as the node sees them, flow-control release, concurrent streams,
// the connection's life (alive flag, counter lines) and bodies cut by
// GOAWAY or a closed connection.
#include <gtest/gtest.h>

#include "log/log.h"
#include "node/tcp_node.h"
#include "tls_test_support.h"
#include "transport/connection/tcp_connection.h"
#include "transport/xhttp/xhttp_client.h"

namespace quenvex::transport::xhttp {
namespace {

using namespace std::chrono_literals;
using testbed::NodeFault;
using testbed::ServerStream;

constexpr std::array<std::uint8_t, 32> kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4,
                                               3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8};

// Echoes through a counted source, and keeps what each request looked like.
class RecordingEcho final : public testbed::H2Handler {
 public:
  struct Seen {
    std::vector<std::string> header_order;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string authority;
    std::uint32_t peer_initial_window = 0;
    std::int32_t peer_connection_window = 0;
  };
  // A response body fed by the request body through `source`.
  class Echo final : public testbed::H2StreamHandler {
   public:
    void on_data(ServerStream& s, ByteView data) override {
      queue.push(Bytes(data.data(), data.data() + data.size()));
      s.resume();
    }
    void on_request_end(ServerStream& s) override {
      ended = true;
      s.resume();
    }
    transport::xhttp::ByteQueue queue;
    bool ended = false;
  };

  std::unique_ptr<testbed::H2StreamHandler> on_request(ServerStream& s) override {
    seen.push_back(
        {s.header_order, s.headers, s.authority, s.peer_initial_window(), s.peer_connection_window()});
    auto echo = std::make_unique<Echo>();
    s.source = [this, e = echo.get()](std::span<std::uint8_t> out, bool& eof) {
      const auto n = e->queue.take(out.data(), out.size());
      provided += n;
      eof = e->ended && e->queue.empty();
      return n;
    };
    s.respond(200);
    return echo;
  }

  std::vector<Seen> seen;
  std::size_t provided = 0;
};

struct XNode {
  asio::io_context io;
  std::shared_ptr<RecordingEcho> handler = std::make_shared<RecordingEcho>();
  std::unique_ptr<testbed::TcpNode> node;

  explicit XNode(NodeFault fault = NodeFault::None) {
    auto started =
        testbed::TcpNode::start(io.get_executor(), {.signing_key = kKey, .fault = fault, .handler = handler});
    EXPECT_TRUE(started);
    node = std::move(*started);
  }

  XhttpClient connect(std::string sni = "cdn.example.net") {
    auto client = test::run(io, [&]() -> asio::awaitable<XhttpResult<XhttpClient>> {
      auto tcp = co_await TcpConnection::connect(node->endpoint());
      if (!tcp) co_return std::unexpected(XhttpError::tls_stream(tls::TlsError::io(tcp.error())));
      auto tls = tls::TlsConnection::create(std::move(*tcp), test::tunnel_config(kKey, sni));
      if (!tls) co_return std::unexpected(XhttpError::tls_stream(tls.error()));
      if (auto done = co_await tls->handshake(); !done)
        co_return std::unexpected(XhttpError::tls_stream(done.error()));
      co_return co_await XhttpClient::connect(std::move(*tls));
    }());
    EXPECT_TRUE(client) << client.error().display();
    return std::move(*client);
  }

  template <typename Make>
  auto run(Make make) {
    return test::run(io, make());
  }
  // Runs until `done()` holds.
  template <typename Done>
  void run_until(Done done) {
    io.restart();
    while (!done() && io.run_one() > 0) {
    }
  }
};

// One tunnel: the request head is sent, the body stays open.
struct Tunnel {
  SendStream send;
  ResponseBody body;
};

Tunnel open_tunnel(XNode& n, const XhttpClient& client) {
  auto head = build_post_request(client.authority(), client.user_agent(), "/");
  EXPECT_TRUE(head);
  auto streams = client.send_request().send_request(*head, false);
  EXPECT_TRUE(streams);
  auto response = n.run([&] { return streams->response.get(); });
  EXPECT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->status, 200);
  return {std::move(streams->send), std::move(response->body)};
}

// Reads the body to its end or its failure, giving each chunk's buffer back
// as a tunnel does, so later frames arrive in reused buffers.
std::pair<std::string, std::optional<XhttpError>> read_to_end(XNode& n, ResponseBody& body) {
  std::string got;
  for (;;) {
    auto chunk = n.run([&] { return read_body_chunk(body); });
    if (!chunk) return {got, chunk.error()};
    if (!*chunk) return {got, std::nullopt};
    got.append((*chunk)->begin(), (*chunk)->end());
    body.give_back(std::move(**chunk));
  }
}

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(XhttpCarrier, RequestShapeAndSettingsAsTheNodeSeesThem) {
  XNode n;
  auto client = n.connect("cdn.example.net");
  auto t = open_tunnel(n, client);
  ASSERT_TRUE(n.run([&] { return t.send.send_data(text("hello"), true); }));
  auto [got, error] = read_to_end(n, t.body);
  EXPECT_FALSE(error);
  EXPECT_EQ(got, "hello");

  ASSERT_EQ(n.handler->seen.size(), 1u);
  const auto& seen = n.handler->seen[0];
  EXPECT_EQ(seen.header_order,
            (std::vector<std::string>{":method", ":scheme", ":authority", ":path", "content-type", "accept",
                                      "accept-encoding", "user-agent"}));
  EXPECT_EQ(seen.authority, "cdn.example.net");
  EXPECT_EQ(seen.headers.back(), (std::pair<std::string, std::string>{"user-agent", client.user_agent()}));
  EXPECT_EQ(seen.peer_initial_window, 2'097'152u);
  EXPECT_EQ(seen.peer_connection_window, 8'388'608);
}

TEST(XhttpCarrier, WindowIsReleasedOnlyAsTheReaderTakesChunks) {
  XNode n;
  auto client = n.connect();
  auto t = open_tunnel(n, client);
  const std::size_t total = 3 * 1024 * 1024;
  Bytes payload(total);
  for (std::size_t i = 0; i < total; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(n.run([&] { return t.send.send_data(payload, true); }));

  // Unread, the response stops at the stream window.
  n.run_until([&] { return n.handler->provided >= 2'097'152; });
  n.io.restart();
  n.io.run_for(50ms);
  EXPECT_EQ(n.handler->provided, 2'097'152u);

  // Read with each buffer given back: the bytes stay whole and in order.
  auto [got, error] = read_to_end(n, t.body);
  EXPECT_FALSE(error);
  ASSERT_EQ(got.size(), total);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), reinterpret_cast<const std::uint8_t*>(got.data())));
}

TEST(XhttpCarrier, ConcurrentStreamsShareOneConnection) {
  XNode n;
  auto client = n.connect();
  std::vector<Tunnel> tunnels;
  for (int i = 0; i < 3; ++i) tunnels.push_back(open_tunnel(n, client));
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(n.run([&] {
        return tunnels[i].send.send_data(text(std::to_string(i) + ":" + std::to_string(round) + ";"),
                                         round == 2);
      }));
  for (int i = 0; i < 3; ++i) {
    auto [got, error] = read_to_end(n, tunnels[i].body);
    EXPECT_FALSE(error);
    const auto s = std::to_string(i);
    EXPECT_EQ(got, s + ":0;" + s + ":1;" + s + ":2;");
  }
  EXPECT_EQ(n.node->accepted(), 1u);
  ASSERT_EQ(n.handler->seen.size(), 3u);
  for (const auto& seen : n.handler->seen) EXPECT_EQ(seen.headers.back().second, client.user_agent());
}

TEST(XhttpCarrier, CountsConnectionTasksInItsLogLines) {
  log::Capture capture;
  XNode n;
  const auto base = active_h2_connection_tasks().load();
  std::vector<XhttpClient> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(n.connect());
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(capture.contains(fmt::format("[h2] connection task started, active={}", base + i)));

  // With every sender and stream gone, the connection ends normally.
  auto alive = clients.back().alive();
  clients.pop_back();
  n.run_until([&] { return !alive->load(); });
  EXPECT_FALSE(alive->load());
  EXPECT_TRUE(capture.contains(fmt::format("[h2] connection task ended, active={}", base + 2)));
  EXPECT_EQ(active_h2_connection_tasks().load(), base + 2);
}

TEST(XhttpCarrier, PeerClosingMidBodyFailsTheBody) {
  log::Capture capture;
  XNode n(NodeFault::AbruptClose);
  auto client = n.connect();
  const auto before = active_h2_connection_tasks().load();
  auto t = open_tunnel(n, client);
  ASSERT_TRUE(n.run([&] { return t.send.send_data(text("partial"), false); }));
  auto [got, error] = read_to_end(n, t.body);
  EXPECT_EQ(got, "partial");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), XhttpError::Kind::H2);
  EXPECT_EQ(error->display(), "HTTP/2 error: connection closed by peer with open streams");

  n.run_until([&] { return !client.alive()->load(); });
  EXPECT_FALSE(client.alive()->load());
  EXPECT_TRUE(capture.contains(
      fmt::format("[h2] connection task ended error=connection closed by peer with open streams, active={}",
                  before - 1)));
  // The connection is gone: new requests fail at once.
  auto head = build_post_request(client.authority(), client.user_agent(), "/");
  EXPECT_FALSE(client.send_request().send_request(*head, false));
}

// A GOAWAY refuses only the streams above its last-stream-id: one that
// covers the open stream lets its answer arrive whole; the connection takes
// no new stream and leaves the pool.
TEST(XhttpCarrier, GoawayCoveringTheStreamLetsItsAnswerArriveWhole) {
  XNode n(NodeFault::Goaway);
  auto client = n.connect();
  auto t = open_tunnel(n, client);
  ASSERT_TRUE(n.run([&] { return t.send.send_data(text("partial"), false); }));
  n.run_until([&] { return !client.alive()->load(); });  // the GOAWAY is in
  EXPECT_FALSE(client.alive()->load());
  ASSERT_TRUE(n.run([&] { return t.send.send_data(text(" and the rest"), true); }));
  auto [got, error] = read_to_end(n, t.body);
  EXPECT_EQ(got, "partial and the rest");
  EXPECT_FALSE(error) << error->debug();
  auto head = build_post_request(client.authority(), client.user_agent(), "/");
  // No new stream: refused as going away, or as closed once the node has
  // ended the emptied connection.
  EXPECT_FALSE(client.send_request().send_request(*head, false));
}

TEST(XhttpCarrier, GoawayNotCoveringTheStreamFailsItAtOnce) {
  XNode n(NodeFault::GoawayRefusing);
  auto client = n.connect();
  auto t = open_tunnel(n, client);
  ASSERT_TRUE(n.run([&] { return t.send.send_data(text("partial"), false); }));
  auto [got, error] = read_to_end(n, t.body);
  EXPECT_EQ(got, "partial");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->debug(), "H2(GoAway(\"connection going away: GOAWAY NO_ERROR\"))");
  EXPECT_FALSE(client.alive()->load());
  // The request side cannot go on either.
  EXPECT_FALSE(n.run([&] { return t.send.send_data(text("more"), false); }));
}

TEST(XhttpCarrier, ConnectNeedsAnEstablishedHandshake) {
  asio::io_context io;
  auto tls = tls::TlsConnection::create(nullptr, test::tunnel_config(kKey));
  ASSERT_TRUE(tls);
  auto client = test::run(io, XhttpClient::connect(std::move(*tls)), {.quiet = 0ms});
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().display(),
            "TLS stream error: Invalid state: TLS connection must be established before converting to async "
            "stream");
}

}  // namespace
}  // namespace quenvex::transport::xhttp
