#pragma once
// The node's TCP connection with its bulk output sealed and sent on a thread
// of its own, so one connection's download uses a second core: the io
// thread reads the relay's targets and runs HTTP/2 while this thread seals
// the records and does the kernel send. Bytes go out in write order. A small
// write finding nothing queued is sealed and sent on the io thread at once
// (no cross-thread hop before a first byte); bulk writes, and whatever the
// socket would not take, are copied into a bounded queue and the write
// completes, or waits while the queue is full. Reads stay on the io thread.
// The thread starts with the first queued write.
#include <memory>
#include <optional>
#include <thread>

#include <asio/posix/stream_descriptor.hpp>

#include "transport/connection/tcp_connection.h"

namespace quenvex::testbed {

class SendThreadTransport final : public transport::Transport {
 public:
  // Writes larger than this always go to the send thread.
  static constexpr std::size_t kInlineLimit = 32 * 1024;
  // A write waits while this much is queued ahead of it.
  static constexpr std::size_t kQueueBound = 1024 * 1024;

  explicit SendThreadTransport(std::unique_ptr<transport::TcpConnection> tcp);
  ~SendThreadTransport() override;

  asio::awaitable<transport::IoResult<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  // Takes all of `data`, sent or queued; a failure of an earlier queued send
  // comes back here.
  asio::awaitable<transport::IoResult<std::size_t>> write_some(ByteView data) override;
  // Bulk plaintext is queued and sealed by the send thread, in order.
  asio::awaitable<transport::IoResult<void>> write_sealed(ByteView plaintext, transport::RecordSealing& sealing,
                                                          Bytes& scratch) override;
  // Ends our side once every queued byte is out.
  asio::awaitable<transport::IoResult<void>> shutdown() override;
  // Drops the connection at once, with anything still queued: await drain()
  // first to have it out.
  void close() override;

  // Completes once every queued byte is in the kernel, or with the failure
  // that stopped the sending.
  asio::awaitable<transport::IoResult<void>> drain();

  // Whether a write ever needed the send thread.
  bool started_thread() const { return sender_.joinable(); }

  struct Queue;

 private:
  transport::IoResult<void> usable() const;
  bool idle() const;
  transport::IoResult<bool> send_inline(ByteView& data);
  asio::awaitable<transport::IoResult<void>> wait_until_queued_at_most(std::size_t limit);
  transport::IoResult<void> enqueue(ByteView data, transport::RecordSealing* sealing);
  // Waits until `data` fits within the queue's bound, then queues it.
  asio::awaitable<transport::IoResult<void>> queue_when_room(ByteView data, transport::RecordSealing* sealing);
  transport::IoResult<void> start_thread();
  void stop_thread();

  std::unique_ptr<transport::TcpConnection> tcp_;
  int fd_;
  std::shared_ptr<Queue> queue_;
  // Readable when the send thread made progress a waiting write asked for.
  std::optional<asio::posix::stream_descriptor> progress_;
  std::thread sender_;
  bool closed_ = false;
};

}  // namespace quenvex::testbed
