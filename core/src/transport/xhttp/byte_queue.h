#pragma once
// Body bytes waiting for DATA frames: whole buffers queued as they come,
// taken out in frame-sized pieces by a data provider.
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
  // Copies up to `length` bytes into `out`; returns how many.
  std::size_t take(std::uint8_t* out, std::size_t length) {
    std::size_t copied = 0;
    while (copied < length && !chunks_.empty()) {
      const Bytes& front = chunks_.front();
      const std::size_t n = std::min(length - copied, front.size() - offset_);
      std::memcpy(out + copied, front.data() + offset_, n);
      copied += n;
      offset_ += n;
      if (offset_ == front.size()) {
        chunks_.pop_front();
        offset_ = 0;
      }
    }
    size_ -= copied;
    return copied;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::deque<Bytes> chunks_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace quenvex::transport::xhttp
