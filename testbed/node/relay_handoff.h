#pragma once
// One tunnel carried between two threads: the carrier's (a QUIC stream, read
// and written on the node's QUIC thread) and the relay's (the VLESS session
// and its target socket, on a thread of their own), so the target's TCP work
// runs on a second core. Each side hands over whole batches under one lock
// and wakes the other only when it had nothing pending, so a crossing carries
// many KiB. Backpressure holds as on one thread: the carrier stops reading
// while `backlog` bytes it handed over are not consumed, and the relay sees
// as unsent both what waits here and what the stream has not had
// acknowledged.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "crypto/bytes.h"
#include "node/vless_relay.h"

namespace quenvex::testbed {

class RelayHandoff : public std::enable_shared_from_this<RelayHandoff> {
 public:
  // Opens a session of `relay` on `relay_ex`. `wake_carrier` is called on the
  // relay's thread when the carrier has something to do; it must get the
  // carrier's thread to call take_output() and to_relay() soon.
  static std::shared_ptr<RelayHandoff> open(Relay& relay, asio::any_io_executor relay_ex,
                                            std::function<void()> wake_carrier, std::size_t backlog);

  // --- On the carrier's thread.
  // The client's bytes handed over and not yet consumed reach `backlog`.
  bool full() const { return held_.load(std::memory_order_acquire) >= backlog_; }
  // A buffer to read the next chunk into: one the relay is done with, still
  // holding its old bytes, if any.
  Bytes spare_chunk();
  // What the relay sent since the last call, in order, swapped into `bytes`
  // (emptied first; the two buffers keep their capacity, so the relay's
  // answer crosses without an allocation). True: the stream is to finish
  // after them.
  bool take_output(Bytes& bytes);
  // Hands over the chunks read (each one chunk for the session), then the end
  // of the client's side or the stream's close; `unacked` is what the stream
  // holds unacknowledged now.
  void to_relay(std::vector<Bytes> chunks, bool ended, bool closed, std::uint64_t unacked);

  class Sink;
  RelayHandoff(asio::any_io_executor relay_ex, std::function<void()> wake_carrier, std::size_t backlog);

 private:
  void wake_carrier();
  // On the relay's thread: the session's output, or its finish.
  void push_out(ByteView chunk, bool finish);
  // On the relay's thread: hands the session what the carrier handed over.
  void deliver();

  asio::any_io_executor relay_ex_;
  std::function<void()> wake_carrier_;
  const std::size_t backlog_;
  std::atomic<std::size_t> held_{0};

  mutable std::mutex mutex_;
  // carrier -> relay
  std::vector<Bytes> in_;
  std::vector<Bytes> spare_;
  bool ended_ = false;
  bool closed_ = false;
  bool taken_ = false;  // the carrier took bytes since the relay last looked
  bool relay_woken_ = false;
  // relay -> carrier
  // Copied, not moved: a buffer freed on another thread than its maker's
  // costs the allocator's locks and trimming (a TLB flush on every core).
  Bytes out_;
  bool finish_ = false;
  std::uint64_t unacked_ = 0;
  std::uint64_t looked_at_ = 0;  // unsent as the relay last saw it; 0: not looking
  bool carrier_woken_ = false;

  // Touched on the relay's thread only; released there at the close.
  std::shared_ptr<Relay::Session> session_;
  std::shared_ptr<Sink> sink_;
  bool end_given_ = false;
};

}  // namespace quenvex::testbed
