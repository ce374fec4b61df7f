#pragma once
// Bytes written to one QUIC stream, kept until the peer acknowledges them:
// ngtcp2 retransmits straight from these buffers, so a chunk's storage must
// not move before its last byte is acknowledged.
#include <cstdint>
#include <deque>

#include <ngtcp2/ngtcp2.h>

#include "crypto/bytes.h"

namespace quenvex::transport::quic {

class SendQueue {
 public:
  void push(ByteView data);
  // Fills `out` with the bytes not yet handed to ngtcp2; returns the count.
  std::size_t unsent(ngtcp2_vec* out, std::size_t max) const;
  void mark_sent(std::uint64_t n);
  // Acknowledgements arrive in order without overlap.
  void ack(std::uint64_t n);

  std::uint64_t unsent_bytes() const { return total_ - sent_; }
  std::uint64_t unacked_bytes() const { return total_ - acked_; }
  std::uint64_t total() const { return total_; }

 private:
  std::deque<Bytes> chunks_;
  std::size_t front_acked_ = 0;  // bytes of chunks_.front() already acknowledged
  std::size_t cursor_index_ = 0; // chunk holding the first unsent byte
  std::size_t cursor_offset_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t acked_ = 0;
};

}  // namespace quenvex::transport::quic
