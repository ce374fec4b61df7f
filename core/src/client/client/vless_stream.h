#pragma once
// One open tunnel after its VLESS handshake: a byte stream to the target.
// Counts its bytes, optionally paces them, and on release gives its place
// on a pooled connection back and wakes whoever waits for its end.
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include <asio/awaitable.hpp>

#include "client/client/carrier_stream.h"
#include "client/client/client_error.h"
#include "client/client/connection_pool.h"
#include "metrics/network_metrics.h"
#include "rate_limit/rate_limiter.h"
#include "runtime/async.h"

namespace quenvex::client {

class VlessStream {
 public:
  using CloseSignal = runtime::OneShotSender<std::monostate>;

  VlessStream(std::unique_ptr<CarrierStream> carrier, Bytes pending,
              std::shared_ptr<metrics::NetworkMetrics> metrics,
              std::shared_ptr<rate_limit::RateLimiter> rate_limiter, PoolSlot pool_slot = {},
              std::optional<CloseSignal> close_signal = std::nullopt);
  VlessStream(VlessStream&&) noexcept = default;
  VlessStream& operator=(VlessStream&&) noexcept = default;
  ~VlessStream();

  // Bytes placed in `dest`; 0 at the end of the tunnel.
  asio::awaitable<ClientResult<std::size_t>> recv(std::span<std::uint8_t> dest);
  // All of `data` is written or the call fails.
  asio::awaitable<ClientResult<void>> send(ByteView data);

  const PoolSlot& pool_slot() const { return pool_slot_; }

 private:
  void release();

  std::unique_ptr<CarrierStream> carrier_;
  Bytes pending_;
  std::size_t pending_offset_ = 0;  // handed out so far; the chunk is not copied again
  std::shared_ptr<metrics::NetworkMetrics> metrics_;
  std::shared_ptr<rate_limit::RateLimiter> rate_limiter_;
  PoolSlot pool_slot_;
  std::optional<CloseSignal> close_signal_;
};

}  // namespace quenvex::client
