#pragma once
// The two stream-side queues of a QUIC stream, both over BlockBuffer.
// SendQueue: bytes written, kept until the peer acknowledges them (ngtcp2
// retransmits straight from this storage). RecvQueue: bytes received in
// order, kept until the application reads them.
#include <cstdint>

#include <ngtcp2/ngtcp2.h>

#include "crypto/bytes.h"
#include "transport/quic/stream_buffer.h"

namespace quenvex::transport::quic {

class SendQueue {
 public:
  void push(ByteView data) { buffer_.append(data); }
  // Fills `out` with the bytes not yet handed to ngtcp2 (the first `enough`
  // of them will do); returns the count.
  std::size_t unsent(ngtcp2_vec* out, std::size_t max, std::uint64_t enough = UINT64_MAX) const {
    return buffer_.pieces(sent_, out, max, enough);
  }
  void mark_sent(std::uint64_t n) { sent_ += n; }
  // Acknowledgements arrive in order without overlap.
  void ack(std::uint64_t n) { buffer_.release(buffer_.begin() + n); }

  std::uint64_t unsent_bytes() const { return buffer_.end() - sent_; }
  std::uint64_t unacked_bytes() const { return buffer_.end() - buffer_.begin(); }
  std::uint64_t total() const { return buffer_.end(); }

 private:
  BlockBuffer buffer_;
  std::uint64_t sent_ = 0;
};

class RecvQueue {
 public:
  void push(ByteView data) { buffer_.append(data); }
  // Moves the oldest bytes into `out`; returns the count.
  std::size_t read(std::span<std::uint8_t> out) {
    const std::size_t n = buffer_.copy(buffer_.begin(), out);
    buffer_.release(buffer_.begin() + n);
    return n;
  }
  void clear() { buffer_.release(buffer_.end()); }
  std::uint64_t size() const { return buffer_.end() - buffer_.begin(); }

 private:
  BlockBuffer buffer_;
};

}  // namespace quenvex::transport::quic
