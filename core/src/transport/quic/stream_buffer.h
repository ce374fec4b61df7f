#pragma once
// The bytes of one stream direction, in fixed-size blocks that never move:
// ngtcp2 keeps pointers into sent data until the peer acknowledges it, and
// a copy per packet into a fresh allocation costs more than the crypto.
// Bytes are addressed by their stream offset; blocks emptied at the front
// are kept for the next bytes, so a steady transfer allocates nothing. A
// reader that drains megabytes at once (the node's relay) empties hundreds
// of blocks in one go, so up to 4 MiB of them are kept; spares only ever
// come from blocks in use, so a buffer never holds more than it held at its
// fullest (itself bounded by the stream's window).
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include <ngtcp2/ngtcp2.h>

#include "crypto/bytes.h"

namespace quenvex::transport::quic {

class BlockBuffer {
 public:
  static constexpr std::size_t kBlockSize = 16 * 1024;
  static constexpr std::size_t kMaxSpare = 256;

  void append(ByteView data);
  // Offset of the first byte still held, and one past the last.
  std::uint64_t begin() const { return begin_; }
  std::uint64_t end() const { return end_; }
  // The contiguous pieces of [from, end()), at most `max` of them and no
  // more than needed to cover `enough` bytes; returns how many were filled.
  // `from` must lie in [begin(), end()].
  std::size_t pieces(std::uint64_t from, ngtcp2_vec* out, std::size_t max,
                     std::uint64_t enough = UINT64_MAX) const;
  // Copies bytes from `from` on into `out`; returns the count.
  std::size_t copy(std::uint64_t from, std::span<std::uint8_t> out) const;
  // Lets go of every byte before `offset` (capped at end()).
  void release(std::uint64_t offset);

 private:
  using Block = std::array<std::uint8_t, kBlockSize>;
  std::unique_ptr<Block> take_block();
  void recycle(std::unique_ptr<Block> block);
  // The block holding `offset` and the position inside it.
  std::pair<Block*, std::size_t> locate(std::uint64_t offset) const;

  std::deque<std::unique_ptr<Block>> blocks_;
  std::vector<std::unique_ptr<Block>> spare_;
  std::uint64_t base_ = 0;  // offset of blocks_.front()'s first byte; end_ when empty
  std::uint64_t begin_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace quenvex::transport::quic
