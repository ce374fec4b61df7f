#pragma once
// Copies a QUIC carrier connection's path figures into NetworkMetrics once a
// second until the tunnel closes or the connection does.
#include <cstdint>
#include <memory>
#include <variant>

#include <asio/awaitable.hpp>

#include "metrics/network_metrics.h"
#include "runtime/async.h"
#include "runtime/clock.h"
#include "transport/quic/quic_connection.h"

namespace quenvex::metrics {

// The tunnel's close signal as the sampler receives it.
using QuicCloseSignal = runtime::OneShotReceiver<std::monostate>;

// Counts seen at the previous tick.
struct QuicSampleMemory {
  std::uint64_t sent = 0;
  std::uint64_t lost = 0;
};

// One tick: adds the growth of the counts (never negative) and stores the
// round-trip time in whole milliseconds, capped at 2^32 - 1.
void record_quic_sample(const transport::quic::PathStats& stats, QuicSampleMemory& memory,
                        NetworkMetrics& metrics);

// The sampler task. Holds the connection, the metrics and the signal until
// it stops, then lets go of all three.
asio::awaitable<void> run_quic_sampler(transport::quic::QuicConnection connection,
                                       std::shared_ptr<NetworkMetrics> metrics, QuicCloseSignal close_signal,
                                       std::shared_ptr<runtime::Clock> clock);

}  // namespace quenvex::metrics
