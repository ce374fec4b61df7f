/*
 * Samples a QUIC connection's path statistics into NetworkMetrics on a one-second schedule.
 * record_quic_sample turns the cumulative sent and lost counts into increments against the
 * previous tick's memory and overwrites the RTT. run_quic_sampler loops until the close signal
 * fires or the connection closes, then closes the signal itself.
 */
#include "metrics/quic_sampler.h"

#include <algorithm>
#include <chrono>

#include <asio/experimental/awaitable_operators.hpp>

namespace quenvex::metrics {

namespace {
constexpr std::uint64_t kMaxRttMs = 4294967295ULL;
constexpr auto kTick = std::chrono::seconds(1);
}  // namespace

void record_quic_sample(const transport::quic::PathStats& stats, QuicSampleMemory& memory,
                        NetworkMetrics& metrics) {
  // If a count falls below memory, nothing is added, and memory takes the lower value for the next
  // tick.
  metrics.quic_packets_sent += stats.sent_packets > memory.sent ? stats.sent_packets - memory.sent : 0;
  metrics.quic_packets_lost += stats.lost_packets > memory.lost ? stats.lost_packets - memory.lost : 0;
  // A negative RTT is clamped to zero before the conversion to an unsigned value.
  const auto rtt = std::max(stats.rtt, runtime::Duration::zero());
  const auto ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count());
  metrics.quic_rtt_ms = std::min(ms, kMaxRttMs);
  memory.sent = stats.sent_packets;
  memory.lost = stats.lost_packets;
}

asio::awaitable<void> run_quic_sampler(transport::quic::QuicConnection connection,
                                       std::shared_ptr<NetworkMetrics> metrics, QuicCloseSignal close_signal,
                                       std::shared_ptr<runtime::Clock> clock) {
  using namespace asio::experimental::awaitable_operators;
  QuicSampleMemory memory;
  auto next_tick = clock->now();  // the first tick is immediate
  while (!close_signal.ready()) {
    if (clock->now() < next_tick) {
      // Races the close signal against the sleep; index 0 means the signal came first.
      auto first = co_await (close_signal.wait() || clock->sleep_until(next_tick));
      if (first.index() == 0) break;
    }
    if (connection.is_closed()) break;
    record_quic_sample(connection.stats(), memory, *metrics);
    // Ticks advance from the schedule rather than from now, so after a late wake the missed ticks
    // run back to back without sleeping.
    next_tick += kTick;
  }
  close_signal.close();
}

}  // namespace quenvex::metrics
