#pragma once
// A carrier client and a QUIC server engine joined by an in-memory datagram
// wire, on one io_context and a manual clock: no socket, no thread, no real
// time. The client is the production driver (ConnectionCore through
// establish_quic_connection); the server is a small driver around a second
// QuicEngine with the testbed node's TLS setup. The wire can drop, hold back
// (reorder) or duplicate any datagram; the server's application is a hook.
#include <deque>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "node/quic_node_tls.h"
#include "runtime/manual_clock.h"
#include "runtime/signal.h"
#include "test_support.h"
#include "transport/quic/carrier.h"
#include "transport/quic/quic_engine.h"

namespace quenvex::test {

inline constexpr std::array<std::uint8_t, 32> kQuicPairKey = {
    0x21, 0x43, 0x65, 0x87, 0xa9, 0xcb, 0xed, 0x0f, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
    0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

enum class Toward { Server, Client };

// What the wire does with one datagram.
enum class Fate {
  Deliver,
  Drop,
  Duplicate,  // delivered twice
  Hold,       // delivered after the next datagram in the same direction
};

class QuicPair {
 public:
  using Fates = std::function<Fate(Toward, std::size_t index, ByteView datagram)>;
  // Runs after every change the server driver sees; the default echoes.
  using ServerApp = std::function<void(transport::quic::QuicEngine&)>;

  QuicPair();
  ~QuicPair();

  asio::io_context io;
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  Fates fates;
  ServerApp server_app;

  // The carrier's handshake over the wire; the server driver starts with it.
  asio::awaitable<transport::quic::QuicResult<transport::quic::QuicConnection>> connect();
  // The server's engine once the client's first Initial arrived.
  transport::quic::QuicEngine* server();
  // Datagrams the wire has carried in each direction.
  std::size_t carried(Toward way) const;
  // Wakes the server driver (after the test changed something on its engine).
  void poke();

  RunOptions options() { return {.clock = clock.get(), .quiet = std::chrono::milliseconds(0)}; }

  struct Wire;
  struct Server;

 private:
  std::shared_ptr<Wire> wire_;
  std::unique_ptr<Server> server_;
};

// Bytes of a fixed pseudo-random pattern, so a misplaced chunk shows.
inline Bytes quic_test_pattern(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 0x12345678;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

// The default server application: every client-opened stream echoed back.
void echo_streams(transport::quic::QuicEngine& engine);

}  // namespace quenvex::test
