#pragma once
// The QUIC node's outgoing datagrams sent on a thread of their own, so a
// download's kernel sends (a GSO call per batch) do not share the QUIC
// thread's core with packet sealing. The QUIC thread writes each batch
// straight into one of a few fixed buffers and queues it; the send thread
// sends the buffers in order and hands them back. While every buffer is
// queued, the QUIC thread waits for one: the bound keeps what waits here
// small. A small batch finding nothing queued (a handshake flight, an ACK, a
// tunnel's first bytes) is sent at once on the QUIC thread, so no thread hop
// comes before it.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <asio/ip/udp.hpp>

#include "transport/quic/udp_socket.h"

namespace quenvex::testbed {

class DatagramSendThread {
 public:
  using Endpoint = asio::ip::udp::endpoint;
  static constexpr std::size_t kBuffers = 8;
  // Batches up to this many bytes may go out on the calling thread.
  static constexpr std::size_t kInlineLimit = 4 * 1500;

  // `socket` must outlive this object; only sends use it here.
  explicit DatagramSendThread(transport::quic::UdpSocket& socket);
  ~DatagramSendThread();
  DatagramSendThread(const DatagramSendThread&) = delete;
  DatagramSendThread& operator=(const DatagramSendThread&) = delete;

  // Where the next batch is to be written; waits while every buffer is
  // queued. Valid until the next send().
  std::span<std::uint8_t> next_buffer();
  // Sends the `bytes` written into next_buffer() as datagrams of `segment`
  // bytes to `to`, in order after every batch before it.
  void send(const Endpoint& to, std::size_t bytes, std::size_t segment);
  // Drops what is still queued and ends the thread.
  void stop();

 private:
  struct Batch {
    std::vector<std::uint8_t> data;
    Endpoint to;
    std::size_t bytes = 0;
    std::size_t segment = 0;
  };

  void run();
  void send_now(const Batch& batch);

  transport::quic::UdpSocket& socket_;
  std::array<Batch, kBuffers> batches_;
  std::mutex m_;
  std::condition_variable work_;
  std::condition_variable room_;
  // Batches queued and batches sent since the start; equal when idle. The
  // sender reads its batch outside the lock: only `produced` % kBuffers is
  // ever written by the QUIC thread, and never while it is queued.
  std::uint64_t produced_ = 0;
  std::uint64_t consumed_ = 0;
  bool sender_waiting_ = false;
  bool producer_waiting_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quenvex::testbed
