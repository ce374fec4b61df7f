#pragma once
// Where a connection's datagrams go and come from: the UDP socket in
// production, an in-memory queue in tests. Runs on one executor.
#include <cstddef>
#include <functional>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "crypto/bytes.h"

namespace quenvex::transport::quic {

class DatagramPath {
 public:
  using Endpoint = asio::ip::udp::endpoint;
  using DatagramHandler = std::function<void(const Endpoint& from, ByteView datagram)>;

  virtual ~DatagramPath() = default;

  virtual Endpoint local_endpoint() const = 0;
  virtual void close() = 0;
  // Sends `data` as datagrams of `segment` bytes (the last may be shorter).
  // Returns would_block when nothing could be sent now.
  virtual std::error_code send_batch(const Endpoint& to, ByteView data, std::size_t segment) = 0;
  // Hands every queued datagram to `handler` without waiting; returns how
  // many there were.
  virtual std::size_t drain(const DatagramHandler& handler) = 0;
  // Readiness waits; cancellable. An error (also operation_aborted) means stop.
  virtual asio::awaitable<std::error_code> wait_readable() = 0;
  virtual asio::awaitable<std::error_code> wait_writable() = 0;
};

}  // namespace quenvex::transport::quic
