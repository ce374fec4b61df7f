/*
 * Keeps written bytes as a deque of copied chunks, with a cursor (chunk index and offset) marking
 * how far ngtcp2 has taken them. mark_sent moves the cursor forward, and ack drops chunks from the
 * front. Each dropped chunk pulls the cursor index back by one, so the cursor keeps pointing at
 * the same byte.
 */
#include "transport/quic/send_queue.h"

#include <algorithm>

namespace quenvex::transport::quic {

void SendQueue::push(ByteView data) {
  // Empty writes add no zero-length chunk.
  if (data.empty()) return;
  chunks_.emplace_back(data.begin(), data.end());
  total_ += data.size();
}

std::size_t SendQueue::unsent(ngtcp2_vec* out, std::size_t max) const {
  std::size_t n = 0;
  std::size_t offset = cursor_offset_;
  for (std::size_t i = cursor_index_; i < chunks_.size() && n < max; ++i, offset = 0) {
    auto& chunk = chunks_[i];
    // A chunk the cursor has fully passed adds no empty vector.
    if (offset >= chunk.size()) continue;
    out[n].base = const_cast<std::uint8_t*>(chunk.data() + offset);
    out[n].len = chunk.size() - offset;
    ++n;
  }
  return n;
}

void SendQueue::mark_sent(std::uint64_t n) {
  sent_ += n;
  while (n > 0 && cursor_index_ < chunks_.size()) {
    const std::size_t left = chunks_[cursor_index_].size() - cursor_offset_;
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, n));
    cursor_offset_ += step;
    n -= step;
    if (cursor_offset_ == chunks_[cursor_index_].size()) {
      ++cursor_index_;
      cursor_offset_ = 0;
    }
  }
}

void SendQueue::ack(std::uint64_t n) {
  acked_ += n;
  while (n > 0 && !chunks_.empty()) {
    const std::size_t left = chunks_.front().size() - front_acked_;
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, n));
    front_acked_ += step;
    n -= step;
    if (front_acked_ == chunks_.front().size()) {
      chunks_.pop_front();
      front_acked_ = 0;
      // Example: chunks of 10 and 5 bytes, 12 sent (cursor at 1, 2); acking 10 pops the first and
      // leaves the cursor at 0, 2.
      if (cursor_index_ > 0) {
        --cursor_index_;
      } else {
        cursor_offset_ = 0;
      }
    }
  }
}

}  // namespace quenvex::transport::quic
