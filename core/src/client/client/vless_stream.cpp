/*
 * Wraps a carrier stream as the tunnel's byte stream. recv hands out buffered chunk bytes,
 * starting with the handshake leftover, and send writes straight through. Both count bytes in
 * metrics and pace them through the optional rate limiter, and destruction releases everything in
 * a fixed order.
 */
#include "client/client/vless_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quenvex::client {

VlessStream::VlessStream(std::unique_ptr<CarrierStream> carrier, Bytes pending,
                         std::shared_ptr<metrics::NetworkMetrics> metrics,
                         std::shared_ptr<rate_limit::RateLimiter> rate_limiter, PoolSlot pool_slot,
                         std::optional<CloseSignal> close_signal)
    : carrier_(std::move(carrier)),
      pending_(std::move(pending)),
      metrics_(std::move(metrics)),
      rate_limiter_(std::move(rate_limiter)),
      pool_slot_(std::move(pool_slot)),
      close_signal_(std::move(close_signal)) {}

VlessStream::~VlessStream() { release(); }

// The pooled place first (so the connection counts as idle from now), then
// the carrier, then the rest; the close signal last wakes the sampler.
void VlessStream::release() {
  pool_slot_.release();
  carrier_.reset();
  pending_.clear();
  metrics_.reset();
  rate_limiter_.reset();
  close_signal_.reset();
}

asio::awaitable<ClientResult<std::size_t>> VlessStream::recv(std::span<std::uint8_t> dest) {
  // A new chunk is read only once the current one is used up; with a 10-byte chunk and a 4-byte
  // dest, calls return 4, 4 and 2 before the next read.
  if (pending_offset_ >= pending_.size()) {
    auto chunk = co_await carrier_->read_chunk();
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    // An empty read result is the end of the tunnel and yields 0.
    if (!*chunk) co_return std::size_t{0};
    pending_ = std::move(**chunk);
    pending_offset_ = 0;
  }
  const std::size_t n = std::min(dest.size(), pending_.size() - pending_offset_);
  std::memcpy(dest.data(), pending_.data() + pending_offset_, n);
  pending_offset_ += n;
  if (pending_offset_ == pending_.size()) {
    // The fully used buffer is given back to the carrier and pending_ is left empty, so the next
    // call reads.
    carrier_->give_back(std::exchange(pending_, {}));
    pending_offset_ = 0;
  }
  if (metrics_) metrics_->record_transfer(0, n);
  // Received bytes are paced after they are copied out; send paces before it writes.
  if (rate_limiter_) co_await rate_limiter_->acquire(n);
  co_return n;
}

asio::awaitable<ClientResult<void>> VlessStream::send(ByteView data) {
  if (rate_limiter_) co_await rate_limiter_->acquire(data.size());
  auto written = co_await carrier_->write(data);
  if (!written) co_return written;
  if (metrics_) metrics_->record_transfer(data.size(), 0);
  co_return written;
}

}  // namespace quenvex::client
