// Streams of an established carrier connection when the server goes away,
// and the metrics sampler that watches the connection.
#include <gtest/gtest.h>

#include <variant>

#include <asio/this_coro.hpp>

#include "metrics/quic_sampler.h"
#include "quic_test_support.h"
#include "runtime/async.h"
#include "transport/quic/carrier.h"

namespace quenvex::test {
namespace {

using namespace transport::quic;

TEST(QuicCarrierStream, ServerCloseEndsReadsWritesAndOpens) {
  auto node = start_quic_node();
  struct Errors {
    std::string read, write, open, reason;
  };
  auto errors = run_io([&]() -> asio::awaitable<Errors> {
    Errors e;
    auto conn = co_await connect_quic_carrier(node->endpoint(), "decoy.example", kQuicTestKey, {}, {});
    if (!conn) co_return Errors{conn.error().display()};
    auto stream = co_await conn->open_bidi_stream();
    if (!stream) co_return Errors{stream.error().display()};
    // One round trip first, so the close travels in an established connection.
    const Bytes ping(1, 7);
    (void)co_await stream->write_all(ping);
    (void)co_await stream->read_chunk();
    node->close_connections();
    auto r = co_await stream->read_chunk();
    e.read = r ? "read succeeded" : r.error().display();
    const Bytes data(100, 1);
    auto w = co_await stream->write_all(data);
    e.write = w ? "write succeeded" : w.error().display();
    auto s = co_await conn->open_bidi_stream();
    e.open = s ? "open succeeded" : s.error().display();
    e.reason = conn->close_reason();
    co_return e;
  });
  EXPECT_EQ(errors.read, "quic carrier read error: connection lost: closed by peer: application error 0");
  EXPECT_EQ(errors.write, "quic carrier write error: connection lost: closed by peer: application error 0");
  EXPECT_EQ(errors.open, "quic carrier stream error: closed by peer: application error 0");
  EXPECT_EQ(errors.reason, "closed by peer: application error 0");
}

TEST(QuicSampler, AddsGrowthOnlyAndCapsTheRoundTrip) {
  metrics::NetworkMetrics m;
  metrics::QuicSampleMemory memory;
  using std::chrono::milliseconds;
  metrics::record_quic_sample({.sent_packets = 10, .lost_packets = 2, .rtt = milliseconds(1500)},
                              memory, m);
  EXPECT_EQ(m.quic_packets_sent, 10u);
  EXPECT_EQ(m.quic_packets_lost, 2u);
  EXPECT_EQ(m.quic_rtt_ms, 1500u);
  // Counts that go down add nothing; the memory follows them.
  metrics::record_quic_sample({.sent_packets = 4, .lost_packets = 1, .rtt = std::chrono::microseconds(2999)},
                              memory, m);
  EXPECT_EQ(m.quic_packets_sent, 10u);
  EXPECT_EQ(m.quic_packets_lost, 2u);
  EXPECT_EQ(m.quic_rtt_ms, 2u);
  metrics::record_quic_sample({.sent_packets = 7, .lost_packets = 1, .rtt = std::chrono::hours(24 * 100)},
                              memory, m);
  EXPECT_EQ(m.quic_packets_sent, 13u);
  EXPECT_EQ(m.quic_rtt_ms, 4294967295u);
}

TEST(QuicSampler, SamplesAtOnceAndStopsWhenTheTunnelCloses) {
  auto node = start_quic_node();
  auto metrics = std::make_shared<metrics::NetworkMetrics>();
  auto stopped = run_io([&]() -> asio::awaitable<bool> {
    auto conn = co_await connect_quic_carrier(node->endpoint(), "decoy.example", kQuicTestKey, {}, {});
    if (!conn) co_return false;
    auto ex = co_await asio::this_coro::executor;
    auto [sender, receiver] = runtime::make_oneshot<std::monostate>(ex);
    bool done = false;
    asio::co_spawn(ex, metrics::run_quic_sampler(*conn, metrics, std::move(receiver), runtime::system_clock()),
                   [&](std::exception_ptr) { done = true; });
    auto clock = runtime::system_clock();
    co_await clock->sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    { auto released = std::move(sender); }  // the tunnel is released
    co_await clock->sleep_for(std::chrono::milliseconds(20));
    co_return done;
  });
  EXPECT_TRUE(stopped);
  EXPECT_GT(metrics->quic_packets_sent, 0u);
  EXPECT_EQ(metrics->quic_packets_lost, 0u);
}

TEST(QuicSampler, StopsWhenTheConnectionHasClosed) {
  auto node = start_quic_node();
  auto metrics = std::make_shared<metrics::NetworkMetrics>();
  auto stopped = run_io([&]() -> asio::awaitable<bool> {
    auto conn = co_await connect_quic_carrier(node->endpoint(), "decoy.example", kQuicTestKey, {}, {});
    if (!conn) co_return false;
    auto stream = co_await conn->open_bidi_stream();
    node->close_connections();
    (void)co_await stream->read_chunk();  // returns once the close arrived
    auto ex = co_await asio::this_coro::executor;
    auto [sender, receiver] = runtime::make_oneshot<std::monostate>(ex);
    bool done = false;
    asio::co_spawn(ex, metrics::run_quic_sampler(*conn, metrics, std::move(receiver), runtime::system_clock()),
                   [&](std::exception_ptr) { done = true; });
    co_await runtime::system_clock()->sleep_for(std::chrono::milliseconds(20));
    co_return done && sender.receiver_closed();
  });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(metrics->quic_packets_sent, 0u);  // no tick after the close
}

}  // namespace
}  // namespace quenvex::test
