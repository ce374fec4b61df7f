#pragma once
// The loop every QUIC server of the testbed runs on its own thread: datagrams
// in, every connection served and flushed, its timers rearmed, closed
// connections recorded. A server supplies `socket`, `timer`, `out`, `conns`
// (remote → connection with `engine` and `remote`), `finished`, `mutex`,
// `record.closes`, `stopped`, and `on_datagram(from, data, received_at)` / `serve(conn)`.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include <ngtcp2/ngtcp2.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "crypto/bytes.h"
#include "runtime/clock.h"
#include "transport/quic/receive_stamp.h"
#include "transport/quic/udp_socket.h"

namespace quenvex::testbed::quic_server {

// Sends what the connection has. A timer of its engine that is already due
// when the packets run out (the pacer's, microseconds after the last batch)
// is handled here, a few rounds at most, instead of by a wake-up of the
// timer loop.
template <typename Server, typename Conn>
void flush(Server& s, Conn& conn) {
  using transport::quic::UdpSocket;
  constexpr int kDueExpiryRounds = 4;
  for (int round = 0; round < kDueExpiryRounds; ++round) {
    if (round > 0) {
      if (conn.engine.expiry() > std::chrono::steady_clock::now()) return;
      conn.engine.handle_expiry();
    }
    for (;;) {
      const auto batch = conn.engine.write_batch(s.out, UdpSocket::kMaxBatch);
      if (batch.bytes == 0) break;
      for (int tries = 0; tries < 100; ++tries) {
        const auto ec = s.socket.send_batch(conn.remote, ByteView(s.out.data(), batch.bytes), batch.segment);
        if (ec != std::errc::operation_would_block) break;
        pollfd p{s.socket.native_handle(), POLLOUT, 0};
        ::poll(&p, 1, 10);  // a test peer may block its own thread briefly
      }
    }
  }
}

// The timer moves only to an earlier deadline, or once it has gone off: a
// deadline left too early costs one spurious pass, cheaper than a timer
// system call on every pass.
template <typename Server>
void rearm(Server& s) {
  auto next = runtime::Instant::max();
  for (auto& [_, conn] : s.conns) next = std::min(next, conn->engine.expiry());
  const auto armed = s.timer.expiry();
  if (next < armed || (next != armed && armed <= std::chrono::steady_clock::now())) s.timer.expires_at(next);
}

template <typename Server>
void service_all(Server& s) {
  for (auto it = s.conns.begin(); it != s.conns.end();) {
    auto& conn = *it->second;
    conn.engine.handle_expiry();
    s.serve(conn);
    flush(s, conn);
    if (conn.engine.closed()) {
      {
        std::lock_guard lock(s.mutex);
        s.record.closes.push_back(conn.engine.error_text());
      }
      s.finished.insert(it->first);
      it = s.conns.erase(it);
    } else {
      ++it;
    }
  }
  rearm(s);
}

template <typename Server>
asio::awaitable<void> read_loop(Server& s) {
  using Endpoint = transport::quic::UdpSocket::Endpoint;
  const auto clock = runtime::system_clock();
  while (!s.stopped) {
    if (co_await s.socket.wait_readable()) break;
    transport::quic::ReceiveStamp stamp(*clock);
    s.socket.drain([&](const Endpoint& from, ByteView d) { s.on_datagram(from, d, stamp.next()); });
    service_all(s);
  }
}

template <typename Server>
asio::awaitable<void> timer_loop(Server& s) {
  while (!s.stopped) {
    auto [ec] = co_await s.timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (s.stopped) break;
    if (!ec || s.timer.expiry() <= std::chrono::steady_clock::now()) service_all(s);
  }
}

// Starts both loops on the server's own thread; the socket is bound.
template <typename Server>
void run(Server& s, std::thread& thread) {
  s.out.resize(transport::quic::UdpSocket::kMaxBatch * NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE);
  asio::co_spawn(s.io, read_loop(s), asio::detached);
  asio::co_spawn(s.io, timer_loop(s), asio::detached);
  thread = std::thread([&s] { s.io.run(); });
}

// On the server's thread: ends every connection and the loops.
template <typename Server>
void shut_down(Server& s) {
  s.stopped = true;
  s.socket.close();
  s.timer.cancel();
  s.conns.clear();  // relayed tunnels end with their connections
  s.io.stop();      // their target sockets may still be waiting
}

}  // namespace quenvex::testbed::quic_server
