#pragma once
// Body bytes waiting for DATA frames: whole buffers queued as they come,
// taken out in frame-sized pieces by a data provider. A piece never joins
// two buffers, so each write of the tunnel starts a DATA frame of its own
// and a UDP tunnel's datagrams keep their boundaries (the far end takes one
// DATA frame as one datagram).
#include <algorithm>
#include <cstring>
#include <deque>

#include "crypto/bytes.h"

namespace quenvex::transport::xhttp {

class ByteQueue {
 public:
  void push(Bytes data) {
    size_ += data.size();
    if (!data.empty()) chunks_.push_back(std::move(data));
  }
  // Copies up to `length` bytes of the oldest buffer into `out`; returns
  // how many.
  std::size_t take(std::uint8_t* out, std::size_t length) {
    if (chunks_.empty()) return 0;
    const Bytes& front = chunks_.front();
    const std::size_t n = std::min(length, front.size() - offset_);
    std::memcpy(out, front.data() + offset_, n);
    offset_ += n;
    if (offset_ == front.size()) {
      chunks_.pop_front();
      offset_ = 0;
    }
    size_ -= n;
    return n;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::deque<Bytes> chunks_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace quenvex::transport::xhttp
