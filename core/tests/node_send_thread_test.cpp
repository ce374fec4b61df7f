// The test node's send thread under a record stream, over loopback TCP: the
// wire bytes equal those of the plain path for writes that go inline, queued
// and sealed on the thread, or wait for room; a peer that resets the
// connection fails the next write.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "node/send_thread_transport.h"
#include "tls_test_support.h"
#include "transport/connection/tcp_connection.h"
#include "transport/tls/tls_async_stream.h"

namespace quenvex::testbed {
namespace {

using namespace asio::experimental::awaitable_operators;
using transport::IoResult;
using transport::TcpConnection;
using transport::tls::TlsAsyncStream;
using transport::tls::WriteIv;

const crypto::AesKey kSendKey =
    test::hex_array<32>("404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f");
const crypto::AesKey kOtherKey =
    test::hex_array<32>("606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f");
const WriteIv kSendIv = {9, 9, 9, 9};
const WriteIv kOtherIv = {7, 7, 7, 7};

TlsAsyncStream sending_stream(std::unique_ptr<transport::Transport> t) {
  return TlsAsyncStream(std::move(t), true, kSendKey, kSendIv, kOtherKey, kOtherIv);
}

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// A connected pair: the node's end under a send thread, the peer's plain.
struct LoopbackPair {
  asio::io_context io;
  SendThreadTransport* sender = nullptr;
  std::optional<TlsAsyncStream> node;
  std::unique_ptr<TcpConnection> peer;

  LoopbackPair() {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto connected = test::run(io, TcpConnection::connect(acceptor.local_endpoint()));
    EXPECT_TRUE(connected);
    peer = std::move(*connected);
    auto accepted = acceptor.accept();
    auto t = std::make_unique<SendThreadTransport>(std::make_unique<TcpConnection>(std::move(accepted)));
    sender = t.get();
    node.emplace(sending_stream(std::move(t)));
  }

  // Everything the peer receives until the node's end of the stream.
  asio::awaitable<Bytes> read_to_end() {
    Bytes got;
    std::array<std::uint8_t, 64 * 1024> buf{};
    for (;;) {
      auto n = co_await peer->read_some(buf);
      if (!n || *n == 0) co_return got;
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
  }
};

// Writes each buffer whole; an empty one as a record with an empty plaintext.
asio::awaitable<IoResult<void>> write_each(TlsAsyncStream& stream, const std::vector<Bytes>& writes) {
  for (const auto& w : writes) {
    if (w.empty()) {
      if (auto r = co_await stream.write_some(w); !r) co_return std::unexpected(r.error());
    } else if (auto r = co_await stream.write_all(w); !r) {
      co_return r;
    }
  }
  co_return IoResult<void>{};
}

// Small writes go out on the io thread, bulk ones (more than the queue's
// bound among them) are sealed on the send thread; small and empty writes
// behind queued ones wait their turn. The peer sees exactly the records the
// plain path writes, then the end of the stream once everything is out.
TEST(NodeSendThread, KeepsTheWireBytesAndOrderOfThePlainPath) {
  const std::vector<Bytes> writes = {
      pattern(100, 1),
      pattern(SendThreadTransport::kQueueBound * 3 / 2, 2),
      pattern(10, 3),
      pattern(SendThreadTransport::kInlineLimit + 1, 4),
      pattern(1, 5),
      pattern(300 * 1024, 6),
      {},
      pattern(20, 7),
  };
  auto wire = std::make_shared<test::MemoryWire>();
  auto plain = sending_stream(test::memory_transport(wire));
  ASSERT_TRUE(test::run(write_each(plain, writes)));

  LoopbackPair pair;
  auto write_then_end = [&]() -> asio::awaitable<IoResult<void>> {
    if (auto r = co_await write_each(*pair.node, writes); !r) co_return r;
    co_return co_await pair.node->shutdown();
  };
  auto [written, received] = test::run(pair.io, [&]() -> asio::awaitable<std::tuple<IoResult<void>, Bytes>> {
    co_return co_await (write_then_end() && pair.read_to_end());
  }());
  EXPECT_TRUE(written) << written.error().display();
  EXPECT_TRUE(pair.sender->started_thread());
  EXPECT_EQ(received.size(), wire->output.size());
  EXPECT_TRUE(received == wire->output);
}

// A reset peer: the failure of a queued send comes back on a later write,
// and on drain and shutdown.
TEST(NodeSendThread, ReportsAFailedQueuedSendOnTheNextWrite) {
  LoopbackPair pair;
  const linger abort_on_close{1, 0};
  ASSERT_EQ(::setsockopt(pair.peer->native_handle(), SOL_SOCKET, SO_LINGER, &abort_on_close,
                         sizeof abort_on_close),
            0);
  pair.peer->close();
  const Bytes bulk = pattern(256 * 1024, 8);
  auto first_failure = test::run(pair.io, [&]() -> asio::awaitable<std::optional<transport::IoError>> {
    for (int i = 0; i < 256; ++i)
      if (auto r = co_await pair.node->write_all(bulk); !r) co_return r.error();
    co_return std::nullopt;
  }());
  ASSERT_TRUE(first_failure);
  // The reset itself, or the broken pipe of a send after it.
  EXPECT_TRUE(first_failure->kind() == transport::IoErrorKind::ConnectionReset ||
              first_failure->kind() == transport::IoErrorKind::BrokenPipe)
      << first_failure->debug();
  auto drained = test::run(pair.io, pair.sender->drain());
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error(), *first_failure);
  EXPECT_FALSE(test::run(pair.io, pair.node->shutdown()));
  EXPECT_FALSE(test::run(pair.io, pair.node->write_all(bulk)));
}

}  // namespace
}  // namespace quenvex::testbed
