#pragma once
// A datagram path for a QUIC client whose packets travel inside a VLESS UDP
// tunnel: one datagram is one tunnel write, whatever one tunnel read returns
// is one datagram, nothing framed. A relay on the current executor moves
// queued datagrams into the tunnel and tunnel reads into an inbox.
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "client/client/vless_stream.h"
#include "transport/connection/io_error.h"

namespace quenvex::client::api {

struct ProxyQuicRelay;

class ProxyQuicSocket {
 public:
  static constexpr std::size_t kOutboundCapacity = 256;
  static constexpr std::size_t kReadBufferBytes = 65535;

  // Takes the tunnel and starts the relay on `ex`.
  ProxyQuicSocket(const asio::any_io_executor& ex, VlessStream tunnel, asio::ip::udp::endpoint peer);
  // Stops the relay; the tunnel goes with it. Like every object that holds
  // I/O objects, the socket must go before its io_context.
  ~ProxyQuicSocket();
  ProxyQuicSocket(const ProxyQuicSocket&) = delete;
  ProxyQuicSocket& operator=(const ProxyQuicSocket&) = delete;

  // Queues one datagram without waiting. WouldBlock "proxy UDP tunnel is
  // busy" with kOutboundCapacity waiting; BrokenPipe "proxy UDP tunnel is
  // closed" once the relay has ended.
  std::expected<void, transport::IoError> try_send(ByteView datagram);
  // The oldest datagram that arrived, cut to `out`'s size; nullopt when none
  // waits. Every datagram comes from peer_addr().
  std::optional<std::size_t> try_recv(std::span<std::uint8_t> out);
  // Completes once a datagram waits (at once when one already does).
  asio::awaitable<void> wait_readable();
  // Completes once every queued datagram has gone into the tunnel (or the
  // relay has ended).
  asio::awaitable<void> wait_sent();

  asio::ip::udp::endpoint local_addr() const { return local_; }
  asio::ip::udp::endpoint peer_addr() const { return peer_; }
  bool closed() const;
  // ProxyQuicSocket { local_addr: 0.0.0.0:0, peer_addr: 127.0.0.7:443 }
  std::string debug() const;

 private:
  std::shared_ptr<ProxyQuicRelay> relay_;
  asio::ip::udp::endpoint local_;
  asio::ip::udp::endpoint peer_;
};

}  // namespace quenvex::client::api
