/*
 * Stores one stream direction in 16 KiB blocks, addressed by absolute stream offset, with base_ as
 * the offset of the first block's first byte. append fills the last block and adds blocks as
 * needed. release frees whole blocks from the front into a spare list of at most 256 blocks, and
 * take_block reuses them before allocating. pieces and copy read [from, end_) block by block
 * through locate.
 */
#include "transport/quic/stream_buffer.h"

#include <algorithm>

namespace quenvex::transport::quic {

std::unique_ptr<BlockBuffer::Block> BlockBuffer::take_block() {
  // A new block is left uninitialised; append overwrites each byte before it can be read.
  if (spare_.empty()) return std::make_unique_for_overwrite<Block>();
  auto block = std::move(spare_.back());
  spare_.pop_back();
  return block;
}

void BlockBuffer::recycle(std::unique_ptr<Block> block) {
  if (spare_.size() < kMaxSpare) spare_.push_back(std::move(block));
}

std::pair<BlockBuffer::Block*, std::size_t> BlockBuffer::locate(std::uint64_t offset) const {
  const auto rel = static_cast<std::size_t>(offset - base_);
  // Example: with base_ 0, offset 20000 lies in block 1 at position 3616.
  return {blocks_[rel / kBlockSize].get(), rel % kBlockSize};
}

void BlockBuffer::append(ByteView data) {
  while (!data.empty()) {
    // Full or no blocks at all: a fresh block is needed before copying.
    if (end_ - base_ == blocks_.size() * kBlockSize) blocks_.push_back(take_block());
    auto [block, at] = locate(end_);
    const std::size_t n = std::min(data.size(), kBlockSize - at);
    std::copy_n(data.begin(), n, block->begin() + static_cast<std::ptrdiff_t>(at));
    end_ += n;
    data = data.subspan(n);
  }
}

std::size_t BlockBuffer::pieces(std::uint64_t from, ngtcp2_vec* out, std::size_t max,
                                std::uint64_t enough) const {
  std::size_t count = 0;
  // `enough` caps where pieces start, not where they end. With from 0, end_ 40000 and enough
  // 20000, the second piece still runs to 32768.
  const std::uint64_t stop = end_ - from > enough ? from + enough : end_;
  for (std::uint64_t at = from; at < stop && count < max; ++count) {
    auto [block, pos] = locate(at);
    const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize - pos, end_ - at));
    out[count] = {block->data() + pos, len};
    at += len;
  }
  return count;
}

std::size_t BlockBuffer::copy(std::uint64_t from, std::span<std::uint8_t> out) const {
  std::size_t copied = 0;
  for (std::uint64_t at = from; at < end_ && copied < out.size();) {
    auto [block, pos] = locate(at);
    const auto len =
        static_cast<std::size_t>(std::min<std::uint64_t>({kBlockSize - pos, end_ - at, out.size() - copied}));
    std::copy_n(block->begin() + static_cast<std::ptrdiff_t>(pos), len,
                out.begin() + static_cast<std::ptrdiff_t>(copied));
    copied += len;
    at += len;
  }
  return copied;
}

void BlockBuffer::release(std::uint64_t offset) {
  // begin_ never moves backwards and never passes end_, so a stale or oversized offset is
  // harmless.
  begin_ = std::max(begin_, std::min(offset, end_));
  while (!blocks_.empty() && begin_ - base_ >= kBlockSize) {
    recycle(std::move(blocks_.front()));
    blocks_.pop_front();
    base_ += kBlockSize;
  }
  // Resetting base_ to end_ makes the next append start at position 0 of a new block rather than
  // inside a freed one.
  if (begin_ == end_) {
    // Nothing held: the next byte starts a fresh block.
    for (auto& block : blocks_) recycle(std::move(block));
    blocks_.clear();
    base_ = end_;
  }
}

}  // namespace quenvex::transport::quic
