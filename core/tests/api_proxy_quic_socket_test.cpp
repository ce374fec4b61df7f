// The QUIC API client's datagram path over a scripted tunnel.
#include <gtest/gtest.h>

#include <deque>

#include <asio/io_context.hpp>

#include "client/api/proxy_quic_socket.h"
#include "runtime/signal.h"
#include "test_support.h"

namespace quenvex::client::api {
namespace {

// Reads wait for pushed chunks until finish(); writes are recorded, or wait
// while held.
struct ScriptedTunnel final : CarrierStream {
  ScriptedTunnel(asio::io_context& io, bool& gone) : changed(io.get_executor()), gone(gone) {}
  ~ScriptedTunnel() override { gone = true; }
  std::deque<Bytes> chunks;
  std::vector<std::string> written;
  bool finished = false;
  bool hold_writes = false;
  runtime::Signal changed;
  bool& gone;  // set when the relay lets go of the tunnel

  void push(std::string_view text) {
    chunks.emplace_back(text.begin(), text.end());
    changed.notify();
  }
  asio::awaitable<ClientResult<std::optional<Bytes>>> read_chunk() override {
    while (chunks.empty() && !finished) co_await changed.wait();
    if (chunks.empty()) co_return std::optional<Bytes>{};
    auto c = std::move(chunks.front());
    chunks.pop_front();
    co_return std::optional<Bytes>(std::move(c));
  }
  asio::awaitable<ClientResult<void>> write(ByteView data) override {
    written.emplace_back(data.begin(), data.end());
    while (hold_writes) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return ClientResult<void>{};
  }
};

class ProxySocket : public ::testing::Test {
 protected:
  bool tunnel_gone = false;  // before io: a tunnel left in the relay goes with io
  asio::io_context io;
  ScriptedTunnel* tunnel = nullptr;

  std::unique_ptr<ProxyQuicSocket> make(const char* peer = "127.0.0.7") {
    auto t = std::make_unique<ScriptedTunnel>(io, tunnel_gone);
    tunnel = t.get();
    VlessStream stream(std::move(t), {}, nullptr, nullptr);
    return std::make_unique<ProxyQuicSocket>(io.get_executor(), std::move(stream),
                                             asio::ip::udp::endpoint(asio::ip::make_address(peer), 443));
  }
  // Runs what is ready, a bounded number of steps (a held write keeps
  // re-posting itself).
  void settle() {
    io.restart();
    for (int i = 0; i < 2000 && io.poll_one() > 0; ++i) {
    }
  }
};

TEST_F(ProxySocket, OneDatagramPerTunnelWriteAndPerTunnelRead) {
  auto socket = make();
  ASSERT_TRUE(socket->try_send(as_bytes("first")));
  ASSERT_TRUE(socket->try_send(as_bytes("second")));
  tunnel->push("0123456789");
  tunnel->push("xy");
  settle();
  EXPECT_EQ(tunnel->written, (std::vector<std::string>{"first", "second"}));

  std::array<std::uint8_t, 4> small{};
  EXPECT_EQ(socket->try_recv(small), 4u);  // cut to the buffer; the rest is lost
  EXPECT_EQ(std::string(small.begin(), small.end()), "0123");
  std::array<std::uint8_t, 64> big{};
  EXPECT_EQ(socket->try_recv(big), 2u);
  EXPECT_EQ(socket->try_recv(big), std::nullopt);
  EXPECT_EQ(socket->debug(), "ProxyQuicSocket { local_addr: 0.0.0.0:0, peer_addr: 127.0.0.7:443 }");
  EXPECT_EQ(make("::1")->debug(), "ProxyQuicSocket { local_addr: [::]:0, peer_addr: [::1]:443 }");
}

TEST_F(ProxySocket, QueueHoldsTwoHundredFiftySixWhileTheRelayWrites) {
  auto socket = make();
  tunnel->hold_writes = true;
  ASSERT_TRUE(socket->try_send(as_bytes("in flight")));
  settle();  // the relay takes it and stays in the tunnel write
  for (std::size_t i = 0; i < ProxyQuicSocket::kOutboundCapacity; ++i)
    ASSERT_TRUE(socket->try_send(as_bytes("q")));
  auto busy = socket->try_send(as_bytes("one too many"));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind(), transport::IoErrorKind::WouldBlock);
  EXPECT_EQ(busy.error().display(), "proxy UDP tunnel is busy");
  tunnel->hold_writes = false;
  settle();
  EXPECT_EQ(tunnel->written.size(), 1u + ProxyQuicSocket::kOutboundCapacity);
}

TEST_F(ProxySocket, TunnelEndClosesTheSendSide) {
  auto socket = make();
  tunnel->push("last");
  tunnel->finished = true;
  tunnel->changed.notify();
  settle();
  EXPECT_TRUE(socket->closed());
  auto closed = socket->try_send(as_bytes("late"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), transport::IoErrorKind::BrokenPipe);
  EXPECT_EQ(closed.error().display(), "proxy UDP tunnel is closed");
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(socket->try_recv(buf), 4u);  // what arrived before the end stays readable
}

TEST_F(ProxySocket, WaitReadableWakesOnArrival) {
  auto socket = make();
  bool woke = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await socket->wait_readable();
        woke = true;
      },
      asio::detached);
  settle();
  EXPECT_FALSE(woke);
  tunnel->push("datagram");
  settle();
  EXPECT_TRUE(woke);
}

// Both relay coroutines must end: the reader parked in a tunnel read and the
// writer parked on an empty queue (or in a held write). Only then is the
// tunnel released and nothing is left for the io_context to run.
TEST_F(ProxySocket, DroppingTheSocketEndsTheRelay) {
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "while a write is held in the tunnel" : "while idle");
    tunnel_gone = false;
    auto socket = make();
    if (writing) {
      tunnel->hold_writes = true;
      ASSERT_TRUE(socket->try_send(as_bytes("in flight")));
    }
    settle();
    ASSERT_FALSE(tunnel_gone);
    ASSERT_FALSE(io.stopped()) << "the relay waits for the tunnel";
    if (writing) tunnel->hold_writes = false;  // the tunnel gives the write back
    socket.reset();
    settle();
    EXPECT_TRUE(tunnel_gone) << "a relay coroutine still holds the tunnel";
    EXPECT_TRUE(io.stopped()) << "a relay coroutine still waits";
  }
}

}  // namespace
}  // namespace quenvex::client::api
