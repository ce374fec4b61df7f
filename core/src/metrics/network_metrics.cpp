/*
 * Updates NetworkMetrics' counters and its two rolling windows. Transfer is summed per clock
 * second into buckets that cover the last ten seconds. Latency goes into a fixed histogram and
 * into a list of samples from the last ten seconds. Each collection has its own mutex, so
 * recording transfer never waits on latency.
 */
#include "metrics/network_metrics.h"

#include <algorithm>

namespace quenvex::metrics {

void NetworkMetrics::record_transfer(std::uint64_t up, std::uint64_t down) {
  // An all-zero transfer returns at once: no clock read and no empty bucket.
  if (up == 0 && down == 0) return;
  const std::uint64_t second = clock_->unix_seconds();
  total_upload_bytes.fetch_add(up);
  total_download_bytes.fetch_add(down);

  std::lock_guard lock(transfer_mutex_);
  // A linear search is enough; pruning keeps about ten buckets.
  auto it = std::find_if(transfer_buckets_.begin(), transfer_buckets_.end(),
                         [&](const TransferBucket& b) { return b.second == second; });
  if (it != transfer_buckets_.end()) {
    it->up += up;
    it->down += down;
  } else {
    transfer_buckets_.push_back({second, up, down});
  }
  // Example: second 100 gives oldest 91, so seconds 91 to 100 stay. Before second 9, oldest is 0.
  const std::uint64_t oldest =
      second >= kTransferWindowSeconds - 1 ? second - (kTransferWindowSeconds - 1) : 0;
  while (!transfer_buckets_.empty()) {
    const auto s = transfer_buckets_.front().second;
    // Pops from the front until a bucket lies in [oldest, second]; a front bucket newer than
    // second, as after the clock steps back, is dropped too.
    if (s >= oldest && s <= second) break;
    transfer_buckets_.pop_front();
  }
}

void NetworkMetrics::record_latency_ms(std::uint64_t ms) {
  const std::uint64_t now_ms = clock_->unix_millis();
  latest_latency_ms.store(ms);
  {
    std::lock_guard lock(histogram_mutex_);
    // lower_bound finds the first bound not below ms, so bounds are inclusive: 5 ms goes to index
    // 0, 6 ms to index 1, and 10001 ms to the end, index 11.
    auto bound = std::lower_bound(kLatencyBucketBounds.begin(), kLatencyBucketBounds.end(), ms);
    ++latency_histogram_[static_cast<std::size_t>(bound - kLatencyBucketBounds.begin())];
  }
  std::lock_guard lock(samples_mutex_);
  latency_samples_.push_back({now_ms, ms});
  const std::uint64_t oldest = now_ms >= kLatencyWindowMs ? now_ms - kLatencyWindowMs : 0;
  while (!latency_samples_.empty()) {
    const auto t = latency_samples_.front().time_ms;
    if (t >= oldest && t <= now_ms) break;
    latency_samples_.pop_front();
  }
}

void NetworkMetrics::decrement_flows_in_flight() {
  auto current = flows_in_flight.load();
  // On failure compare_exchange_weak reloads current, so the loop retries against the fresh value
  // and stops once it reads zero.
  while (current > 0 && !flows_in_flight.compare_exchange_weak(current, current - 1)) {
  }
}

void NetworkMetrics::raise_peak_flows_in_flight(std::uint64_t value) {
  auto peak = peak_flows_in_flight.load();
  // Retries while another writer has not already stored a peak at least as high.
  while (value > peak && !peak_flows_in_flight.compare_exchange_weak(peak, value)) {
  }
}

std::vector<TransferBucket> NetworkMetrics::transfer_buckets() const {
  std::lock_guard lock(transfer_mutex_);
  return {transfer_buckets_.begin(), transfer_buckets_.end()};
}

std::vector<LatencySample> NetworkMetrics::latency_samples() const {
  std::lock_guard lock(samples_mutex_);
  return {latency_samples_.begin(), latency_samples_.end()};
}

std::array<std::uint64_t, kLatencyBuckets> NetworkMetrics::latency_histogram() const {
  std::lock_guard lock(histogram_mutex_);
  return latency_histogram_;
}

}  // namespace quenvex::metrics
