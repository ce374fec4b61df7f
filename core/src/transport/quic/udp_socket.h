#pragma once
// The carrier's UDP socket. ngtcp2 does no I/O: we bind, send and receive.
// Sends go out in batches (one GSO call for a run of equal-size packets,
// sendmmsg where GSO is missing); receives drain the queue with recvmmsg,
// taking GRO-coalesced datagrams apart. Buffers are raised above the
// kernel default so a burst at full rate is not dropped.
#include <cstdint>
#include <functional>
#include <system_error>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "crypto/bytes.h"
#include "transport/quic/datagram_path.h"

namespace quenvex::transport::quic {

class UdpSocket final : public DatagramPath {
 public:
  explicit UdpSocket(const asio::any_io_executor& ex);
  ~UdpSocket() override;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens a socket of `local`'s family and binds it (no address reuse, so
  // a port in use fails).
  std::error_code bind(const Endpoint& local);
  int native_handle() { return socket_.native_handle(); }
  Endpoint local_endpoint() const override;
  bool is_open() const { return socket_.is_open(); }
  void close() override;

  // Sends `data` as datagrams of `segment` bytes (the last may be shorter).
  // Returns would_block when the kernel queue is full; nothing was sent then.
  std::error_code send_batch(const Endpoint& to, ByteView data, std::size_t segment) override;
  std::error_code send_one(const Endpoint& to, ByteView datagram) {
    return send_batch(to, datagram, datagram.size());
  }

  // Hands every queued datagram to `handler` without waiting; returns how
  // many there were.
  std::size_t drain(const DatagramHandler& handler) override;

  // Readiness waits; cancellable. An error (also operation_aborted) means stop.
  asio::awaitable<std::error_code> wait_readable() override;
  asio::awaitable<std::error_code> wait_writable() override;

  // Most datagrams one send_batch call may carry.
  static constexpr std::size_t kMaxBatch = 44;

 private:
  void tune();
  std::error_code send_each(const Endpoint& to, ByteView data, std::size_t segment);

  asio::ip::udp::socket socket_;
  bool gso_ = false;
  bool gro_ = false;
};

}  // namespace quenvex::transport::quic
