// The tunnel byte stream over a scripted carrier.
#include <gtest/gtest.h>

#include <deque>

#include "client/client/vless_stream.h"
#include "test_support.h"

namespace quenvex::client {
namespace {
using namespace std::chrono_literals;

// read_chunk hands out the queued results in order and counts each call; write stores a copy of
// each buffer, or fails with write_error when one is set.
struct FakeCarrier final : CarrierStream {
  std::deque<ClientResult<std::optional<Bytes>>> chunks;
  std::vector<Bytes> written;
  std::size_t reads = 0;
  std::optional<ClientError> write_error;
  asio::awaitable<ClientResult<std::optional<Bytes>>> read_chunk() override {
    ++reads;
    // An empty queue reads as an empty optional, which is the carrier's end of stream.
    if (chunks.empty()) co_return std::optional<Bytes>{};
    auto c = std::move(chunks.front());
    chunks.pop_front();
    co_return c;
  }
  asio::awaitable<ClientResult<void>> write(ByteView data) override {
    if (write_error) co_return std::unexpected(*write_error);
    written.emplace_back(data.begin(), data.end());
    co_return ClientResult<void>{};
  }
};

class Stream : public ::testing::Test {
 protected:
  test::FakeEnv f;
  std::shared_ptr<metrics::NetworkMetrics> metrics = std::make_shared<metrics::NetworkMetrics>(f.clock);
  // A non-owning pointer to the carrier that the stream now owns; valid only while that stream
  // lives.
  FakeCarrier* carrier = nullptr;

  // pending holds leftover bytes that the stream hands out before it reads the carrier.
  VlessStream make(Bytes pending, PoolSlot slot = {}) {
    auto c = std::make_unique<FakeCarrier>();
    carrier = c.get();
    return VlessStream(std::move(c), std::move(pending), metrics, nullptr, std::move(slot));
  }
  std::vector<std::size_t> recv_sizes(VlessStream& s, std::size_t buffer, int calls) {
    return test::run(
        [&]() -> asio::awaitable<std::vector<std::size_t>> {
          std::vector<std::size_t> sizes;
          Bytes buf(buffer);
          // value() throws if a recv fails, so an unexpected error stops the test run.
          for (int i = 0; i < calls; ++i) sizes.push_back((co_await s.recv(buf)).value());
          co_return sizes;
        }(),
        f.in_memory());
  }
};

TEST_F(Stream, HandsOutLeftoverThenChunksInPiecesAndCountsWhatItHandsOut) {
  auto s = make({1, 2, 3, 4, 5});
  carrier->chunks.push_back(std::optional<Bytes>(Bytes(10'000, 7)));
  // Five leftover bytes read into a 3-byte buffer come out as 3 and then 2; the leftover is not
  // topped up with carrier data.
  EXPECT_EQ(recv_sizes(s, 3, 2), (std::vector<std::size_t>{3, 2}));
  EXPECT_EQ(carrier->reads, 0u);  // the leftover came first, without touching the carrier
  // The 10000-byte chunk comes out as 4096 + 4096 + 1808; the fourth call finds the queue empty,
  // reaches the end and returns 0.
  EXPECT_EQ(recv_sizes(s, 4096, 4), (std::vector<std::size_t>{4096, 4096, 1808, 0}));
  EXPECT_EQ(carrier->reads, 2u);  // one chunk, then the end
  // 5 leftover bytes plus 10000 carrier bytes make 10005 counted.
  EXPECT_EQ(metrics->total_download_bytes, 10'005u);
}

TEST_F(Stream, CarrierErrorsPassThroughAndFailedSendsCountNothing) {
  auto s = make({});
  carrier->chunks.push_back(std::unexpected(ClientError(transport::quic::QuicCarrierError::read("reset"))));
  carrier->write_error = ClientError(transport::quic::QuicCarrierError::write("stopped"));
  auto [read, sent] = test::run(
      [&]() -> asio::awaitable<std::pair<std::string, std::string>> {
        Bytes buf(8);
        auto r = co_await s.recv(buf);
        auto w = co_await s.send(as_bytes("abc"));
        co_return std::pair{r.error().display(), w.error().display()};
      }(),
      f.in_memory());
  EXPECT_EQ(read, "QUIC carrier error: quic carrier read error: reset");
  EXPECT_EQ(sent, "QUIC carrier error: quic carrier write error: stopped");
  // The failed send added nothing to the upload count.
  EXPECT_EQ(metrics->total_upload_bytes, 0u);
}

TEST_F(Stream, ReleasingTheLastStreamOnAConnectionMarksItIdle) {
  const auto created = f.clock->now();
  auto pooled =
      std::make_shared<PooledConnection>(nullptr, std::make_shared<std::atomic<bool>>(true), created);
  // Set by hand to 2 for the two slots opened below.
  pooled->active_streams = 2;
  auto a = std::make_unique<VlessStream>(make({}, PoolSlot(pooled, f.clock)));
  auto b = std::make_unique<VlessStream>(make({}, PoolSlot(pooled, f.clock)));
  f.clock->advance(10s);
  a.reset();
  EXPECT_EQ(pooled->active_streams, 1u);
  EXPECT_EQ(pooled->idle_since(), created);  // another tunnel still uses it
  f.clock->advance(5s);
  b.reset();
  EXPECT_EQ(pooled->active_streams, 0u);
  // The connection became idle when the last stream went: created + 10s + 5s.
  EXPECT_EQ(pooled->idle_since(), created + 15s);
}

TEST_F(Stream, ReleaseEndsTheCloseSignal) {
  asio::io_context io;
  auto [tx, rx] = runtime::make_oneshot<std::monostate>(io.get_executor());
  {
    // The stream owns the sender, so destroying it makes the receiver ready.
    VlessStream s(std::make_unique<FakeCarrier>(), {}, nullptr, nullptr, {}, std::move(tx));
    EXPECT_FALSE(rx.ready());
  }
  EXPECT_TRUE(rx.ready());
}

}  // namespace
}  // namespace quenvex::client
