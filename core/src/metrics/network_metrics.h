/*
 * Declares NetworkMetrics: a set of atomic counters plus three locked collections, which are
 * per-second transfer buckets, recent latency samples and a latency histogram. Writers call
 * record_transfer and record_latency_ms, which take their times from the injected clock, and
 * update the counters directly. The accessors return copies taken under each collection's own
 * mutex. The counters are separate atomics with no ordering among them.
 */
#pragma once
// The tunnel client's shared record of traffic and tunnel health. Written by
// streams and tunnel opening; nothing in the program reads it back.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/clock.h"

namespace quenvex::metrics {

struct TransferBucket {
  // A Unix second from the clock; record_transfer keeps at most one bucket per second.
  std::uint64_t second = 0;
  std::uint64_t up = 0;
  std::uint64_t down = 0;
  friend bool operator==(const TransferBucket&, const TransferBucket&) = default;
};

struct LatencySample {
  // Unix milliseconds at recording time, not when the latency was measured.
  std::uint64_t time_ms = 0;
  std::uint64_t latency_ms = 0;
  friend bool operator==(const LatencySample&, const LatencySample&) = default;
};

// Inclusive upper bounds in milliseconds; a twelfth bucket takes the rest.
inline constexpr std::array<std::uint64_t, 11> kLatencyBucketBounds = {5,   10,   25,   50,   100,  250,
                                                                       500, 1000, 2500, 5000, 10000};
// Twelve: the eleven bounds plus the bucket for anything above 10000 ms.
inline constexpr std::size_t kLatencyBuckets = kLatencyBucketBounds.size() + 1;
// With buckets for seconds oldest to now inclusive, at most ten remain after pruning.
inline constexpr std::uint64_t kTransferWindowSeconds = 10;
inline constexpr std::uint64_t kLatencyWindowMs = 10'000;

class NetworkMetrics {
 public:
  // Bucket seconds and sample times come only from this clock, so any Clock can be injected.
  explicit NetworkMetrics(std::shared_ptr<runtime::Clock> clock = runtime::system_clock())
      : clock_(std::move(clock)) {}

  void record_transfer(std::uint64_t up, std::uint64_t down);
  void record_latency_ms(std::uint64_t ms);

  // Floored decrement: never below zero.
  void decrement_flows_in_flight();
  // Raises the peak to `value` if it is higher.
  void raise_peak_flows_in_flight(std::uint64_t value);

  // Copies for tests and diagnostics.
  std::vector<TransferBucket> transfer_buckets() const;
  std::vector<LatencySample> latency_samples() const;
  std::array<std::uint64_t, kLatencyBuckets> latency_histogram() const;

  std::atomic<std::uint64_t> total_upload_bytes{0};
  std::atomic<std::uint64_t> total_download_bytes{0};
  std::atomic<std::uint64_t> tcp_flows_started{0};
  std::atomic<std::uint64_t> tcp_flow_failures{0};
  std::atomic<std::uint64_t> udp_flows_started{0};
  std::atomic<std::uint64_t> udp_flow_failures{0};
  std::atomic<std::uint64_t> auth_failures{0};
  std::atomic<std::uint64_t> timeout_failures{0};
  std::atomic<std::uint64_t> reused_connection_failures{0};
  std::atomic<std::uint64_t> pressure_signals{0};
  std::atomic<std::uint64_t> pressure_shifts{0};
  std::atomic<std::uint64_t> reused_connections{0};
  std::atomic<std::uint64_t> fresh_connections{0};
  // decrement_flows_in_flight lowers it without going below zero.
  std::atomic<std::uint64_t> flows_in_flight{0};
  // raise_peak_flows_in_flight never lowers it.
  std::atomic<std::uint64_t> peak_flows_in_flight{0};
  std::atomic<std::uint64_t> quic_packets_sent{0};
  std::atomic<std::uint64_t> quic_packets_lost{0};
  // Overwritten on each sample, not summed; the sampler caps it at 2^32 - 1.
  std::atomic<std::uint64_t> quic_rtt_ms{0};
  std::atomic<std::uint64_t> carrier_connect_failures{0};
  std::atomic<std::uint64_t> carrier_connections_ready{0};
  // Overwritten by each record_latency_ms call; the history lives in the samples and the
  // histogram.
  std::atomic<std::uint64_t> latest_latency_ms{0};

 private:
  std::shared_ptr<runtime::Clock> clock_;
  mutable std::mutex transfer_mutex_;
  std::deque<TransferBucket> transfer_buckets_;
  mutable std::mutex samples_mutex_;
  std::deque<LatencySample> latency_samples_;
  mutable std::mutex histogram_mutex_;
  // One count per bucket; index i matches kLatencyBucketBounds[i], and the last index counts
  // values above 10000 ms.
  std::array<std::uint64_t, kLatencyBuckets> latency_histogram_{};
};

}  // namespace quenvex::metrics
