// Metrics windows, histogram buckets and the floored flow counter.
#include <gtest/gtest.h>

#include <thread>

#include "client/client/flow_failure.h"
#include "metrics/network_metrics.h"
#include "test_support.h"

namespace quenvex::metrics {
namespace {
using namespace std::chrono_literals;

// NetworkMetrics reads time from a ManualClock, so each test places records in exact seconds and
// milliseconds; m is declared after clock, so clock already exists when m is built from it.
class Metrics : public ::testing::Test {
 protected:
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  NetworkMetrics m{clock};
  // The whole unix second of the wall clock, which is the key of a transfer bucket.
  std::uint64_t second() const { return clock->unix_seconds(); }
};

// Records at the same wall second add into one bucket, and a bucket leaves the window once it is
// ten seconds old; the byte totals are never windowed.
TEST_F(Metrics, TransfersShareTheirSecondsBucketAndOldBucketsLeave) {
  m.record_transfer(0, 0);
  EXPECT_TRUE(m.transfer_buckets().empty());
  EXPECT_EQ(m.total_upload_bytes, 0u);

  // The wall is at 1'700'000'000.100 s, so s0 is 1'700'000'000; after 800 ms the clock reads .900
  // s, still s0, so its bucket holds 10 + 5 = 15 up and 1 down.
  clock->set_wall(runtime::WallTime{} + 1'700'000'000s + 100ms);
  const auto s0 = second();
  m.record_transfer(10, 1);
  clock->advance(800ms);  // same second
  m.record_transfer(5, 0);
  clock->advance(9s);  // s0 + 9: still inside the window
  m.record_transfer(0, 7);
  EXPECT_EQ(m.transfer_buckets(), (std::vector<TransferBucket>{{s0, 15, 1}, {s0 + 9, 0, 7}}));
  clock->advance(1s);  // s0 + 10: the first bucket falls out
  m.record_transfer(1, 1);
  EXPECT_EQ(m.transfer_buckets(), (std::vector<TransferBucket>{{s0 + 9, 0, 7}, {s0 + 10, 1, 1}}));
  // At s0 + 20 only the new bucket is left, while the totals keep everything: up 10+5+0+1+2 = 18,
  // down 1+0+7+1+2 = 11.
  clock->advance(10s);
  m.record_transfer(2, 2);
  EXPECT_EQ(m.transfer_buckets(), (std::vector<TransferBucket>{{s0 + 20, 2, 2}}));
  EXPECT_EQ(m.total_upload_bytes, 18u);
  EXPECT_EQ(m.total_download_bytes, 11u);
}

// At second 5 the window would start at 5 - 10, below zero, so it starts at 0 and keeps the bucket
// at 3; stepping back to second 2 removes the buckets at 3 and 5, which now lie ahead of the
// clock.
TEST_F(Metrics, WindowNearTheEpochStartsAtZeroAndAClockStepBackDropsFutureBuckets) {
  clock->set_wall(runtime::WallTime{} + 3s);
  m.record_transfer(1, 0);
  clock->set_wall(runtime::WallTime{} + 5s);
  m.record_transfer(1, 0);
  EXPECT_EQ(m.transfer_buckets(), (std::vector<TransferBucket>{{3, 1, 0}, {5, 1, 0}}));
  clock->set_wall(runtime::WallTime{} + 2s);
  m.record_transfer(1, 0);
  EXPECT_EQ(m.transfer_buckets(), (std::vector<TransferBucket>{{2, 1, 0}}));
}

// The histogram counts every sample, and latest_latency_ms is the last value recorded (1000), not
// the largest; the sample list keeps the last 10 000 ms, boundary included.
TEST_F(Metrics, LatencyHistogramBucketsAndTenSecondWindow) {
  for (std::uint64_t ms : {5, 6, 10'000, 10'001, 0, 1000}) m.record_latency_ms(ms);
  auto h = m.latency_histogram();
  EXPECT_EQ(h[0], 2u);   // 5 and 0
  EXPECT_EQ(h[1], 1u);   // 6
  EXPECT_EQ(h[7], 1u);   // 1000
  EXPECT_EQ(h[10], 1u);  // 10 000
  EXPECT_EQ(h[11], 1u);  // 10 001
  EXPECT_EQ(m.latest_latency_ms, 1000u);
  EXPECT_EQ(m.latency_samples().size(), 6u);

  const auto t0 = clock->unix_millis();
  clock->advance(10'000ms);
  m.record_latency_ms(7);  // samples at exactly t0 are 10 000 ms old: kept
  EXPECT_EQ(m.latency_samples().size(), 7u);
  // At t0 + 10 001 the six samples taken at t0 are 10 001 ms old and drop out, leaving only 7 and
  // 8.
  clock->advance(1ms);
  m.record_latency_ms(8);
  EXPECT_EQ(m.latency_samples(), (std::vector<LatencySample>{{t0 + 10'000, 7}, {t0 + 10'001, 8}}));
}

// The flag picks the counter (true: tcp, false: udp), the kind picks auth or timeout, and Other
// counts under neither; three failures against one flow in flight leave 0, not a wrapped value,
// and the null call changes nothing.
TEST_F(Metrics, FlowFailuresCountByKindAndNeverDriveInFlightBelowZero) {
  using client::FlowFailureKind;
  m.flows_in_flight = 1;
  client::record_flow_failure(&m, true, FlowFailureKind::VlessAuth);
  client::record_flow_failure(&m, false, FlowFailureKind::TimedOut);
  client::record_flow_failure(&m, false, FlowFailureKind::Other);
  client::record_flow_failure(nullptr, true, FlowFailureKind::Other);
  EXPECT_EQ(m.flows_in_flight, 0u);
  EXPECT_EQ(m.tcp_flow_failures, 1u);
  EXPECT_EQ(m.udp_flow_failures, 2u);
  EXPECT_EQ(m.auth_failures, 1u);
  EXPECT_EQ(m.timeout_failures, 1u);
}

// Four threads with 1000 rounds each: uploads 4 × 1000 = 4000, downloads 4 × 2000 = 8000; the
// largest peak offered is 3 × 1000 + 999 = 3999; each of the 4000 latencies lands in one histogram
// bucket.
TEST_F(Metrics, CountersHoldUnderConcurrentWriters) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        m.record_transfer(1, 2);
        m.record_latency_ms(static_cast<std::uint64_t>(i));
        m.flows_in_flight.fetch_add(1);
        m.raise_peak_flows_in_flight(static_cast<std::uint64_t>(t * 1000 + i));
        m.decrement_flows_in_flight();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(m.total_upload_bytes, 4000u);
  EXPECT_EQ(m.total_download_bytes, 8000u);
  EXPECT_EQ(m.flows_in_flight, 0u);
  EXPECT_EQ(m.peak_flows_in_flight, 3999u);
  std::uint64_t total = 0;
  for (auto c : m.latency_histogram()) total += c;
  EXPECT_EQ(total, 4000u);
}

}  // namespace
}  // namespace quenvex::metrics
