// Streams of an established carrier connection, on the in-memory pair:
// echo through a faulty wire, the peer's reset and stop-sending, the send
// backlog, the idle timeout, closes from either side, empty handles, and
// the metrics sampler that watches the connection.
#include <gtest/gtest.h>

#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "metrics/quic_sampler.h"
#include "quic_pair.h"
#include "runtime/async.h"
#include "transport/quic/client_config.h"
#include "transport/quic/connection_core.h"
#include "transport/quic/path_address.h"

namespace quenvex::test {
namespace {

using namespace transport::quic;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// The error text of the next read; "read succeeded" when there is none.
asio::awaitable<std::string> read_error(QuicStream& stream) {
  // A clean end of stream is a success here too, so "read succeeded" covers both data and the end;
  // only a failed read yields an error text.
  auto r = co_await stream.read_chunk();
  co_return r ? "read succeeded" : r.error().display();
}

// Writes `payload`, finishes, and reads until the end; returns what came
// back and the first error's text.
asio::awaitable<std::pair<Bytes, std::string>> echo(QuicStream& stream, const Bytes& payload) {
  // The writer finishes the stream only after every byte went out, so the echoing peer sees the
  // end and the reader's loop can stop on it; an empty string means both steps worked.
  auto writer = [&]() -> asio::awaitable<std::string> {
    auto w = co_await stream.write_all(payload);
    if (!w) co_return w.error().display();
    auto f = stream.finish();
    co_return f ? std::string() : f.error().display();
  };
  // Each chunk is an optional inside the result: an error ends with that text, an empty optional
  // is the peer's end of stream and ends cleanly, anything else is appended.
  auto reader = [&]() -> asio::awaitable<std::pair<Bytes, std::string>> {
    Bytes got;
    for (;;) {
      auto chunk = co_await stream.read_chunk();
      if (!chunk) co_return std::pair{got, chunk.error().display()};
      if (!*chunk) co_return std::pair{got, std::string()};
      got.insert(got.end(), (*chunk)->begin(), (*chunk)->end());
    }
  };
  // The && operator runs writer and reader at once and waits for both, so echoed bytes are drained
  // while the writer is still sending instead of only after it has finished.
  auto [write_error, read] = co_await (writer() && reader());
  // Both error texts are joined with no separator: empty means no failure on either side, and with
  // two failures the write text comes first.
  read.second = write_error + read.second;
  co_return read;
}

// Connects and makes one round trip, so what follows happens on an
// established connection with an open stream.
struct Established {
  // Empty handles and a non-empty error when the connection or the stream could not be made.
  QuicConnection conn;
  QuicStream stream;
  std::string error;
};

// The one-byte round trip makes the server see the stream (it learns of it from the data) and
// waits for the echo, so later steps start on a stream both sides know.
asio::awaitable<Established> establish(QuicPair& pair) {
  Established e;
  auto conn = co_await pair.connect();
  // Returns a fresh Established rather than e, so a failed connect leaves both handles
  // default-constructed.
  if (!conn) co_return Established{{}, {}, conn.error().display()};
  e.conn = *conn;
  auto stream = co_await e.conn.open_bidi_stream();
  if (!stream) co_return Established{{}, {}, stream.error().display()};
  e.stream = std::move(*stream);
  const Bytes ping(1, 7);
  if (auto w = co_await e.stream.write_all(ping); !w) e.error = w.error().display();
  // When both the write and the read fail, the read's text overwrites the write's.
  if (auto r = co_await e.stream.read_chunk(); !r) e.error = r.error().display();
  co_return e;
}

// Drops about `percent` of the datagrams going `way` (both ways when
// unset) by a fixed pseudo-random sequence: a periodic pattern can keep
// hitting the same retransmission.
QuicPair::Fates lossy(unsigned percent, std::optional<Toward> way = std::nullopt) {
  // The state lives behind a shared_ptr captured by value, so every copy of the returned function
  // draws from one sequence.
  auto state = std::make_shared<std::uint32_t>(0x2545f491u);
  return [=](Toward w, std::size_t, ByteView) {
    *state = *state * 1664525u + 1013904223u;
    if (way && w != *way) return Fate::Deliver;
    // Bits 16 and up of the state, modulo 100, below the percentage drop the datagram: with
    // percent 10, draws 0 to 9 drop and 10 to 99 deliver.
    return (*state >> 16) % 100 < percent ? Fate::Drop : Fate::Deliver;
  };
}

struct WireCase {
  const char* name;
  QuicPair::Fates fates;
};

TEST(QuicPairStream, EchoesIntactThroughLossReorderAndDuplicates) {
  const WireCase cases[] = {
      {"clean", {}},
      {"a tenth lost", lossy(10)},
      {"every third late",
       [](Toward, std::size_t i, ByteView) { return i % 3 == 1 ? Fate::Hold : Fate::Deliver; }},
      {"every fourth twice",
       [](Toward, std::size_t i, ByteView) { return i % 4 == 2 ? Fate::Duplicate : Fate::Deliver; }},
      {"a fifth of the server's lost", lossy(20, Toward::Client)},
  };
  // 300 000 pattern bytes, so a chunk delivered twice or in the wrong place changes the compared
  // bytes.
  const Bytes payload = quic_test_pattern(300 * 1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pair per case, so counters, clock and fates never carry over from the case before.
    QuicPair pair;
    pair.fates = c.fates;
    auto [echoed, error] = run(
        pair.io,
        [&]() -> asio::awaitable<std::pair<Bytes, std::string>> {
          auto conn = co_await pair.connect();
          if (!conn) co_return std::pair{Bytes{}, conn.error().display()};
          auto stream = co_await conn->open_bidi_stream();
          if (!stream) co_return std::pair{Bytes{}, stream.error().display()};
          co_return co_await echo(*stream, payload);
        }(),
        pair.options());
    EXPECT_EQ(error, "");
    EXPECT_EQ(echoed.size(), payload.size());
    // Compared with EXPECT_TRUE so a failure does not print two 300 000-byte buffers.
    EXPECT_TRUE(echoed == payload);
  }
}

TEST(QuicPairStream, PeerResetEndsTheReadWithItsCode) {
  QuicPair pair;
  bool reset = false;
  auto error = run(
      pair.io,
      [&]() -> asio::awaitable<std::string> {
        auto e = co_await establish(pair);
        if (!e.error.empty()) co_return e.error;
        // Installed after establish, so the default echo no longer runs; the flag keeps the reset
        // to the first time the hook runs, since it runs after every change the server sees.
        pair.server_app = [&](QuicEngine& engine) {
          if (reset) return;
          reset = true;
          // next_stream() with no argument gives the first open stream, here the one establish
          // opened; 7 is the code the read error must report.
          engine.reset(engine.next_stream(), 7);
        };
        // Wakes the server driver so the hook runs now rather than waiting for the next datagram.
        pair.poke();
        co_return co_await read_error(e.stream);
      }(),
      pair.options());
  EXPECT_EQ(error, "quic carrier read error: stream reset by peer: error 7");
}

// ngtcp2 0.12 tells the application nothing of a peer's STOP_SENDING (its
// stream_stop_sending callback reports only our own), so the engine cannot
// fail the writer yet; enable this once it can.
TEST(QuicPairStream, DISABLED_PeerStopSendingFailsTheNextWrite) {
  QuicPair pair;
  auto error = run(
      pair.io,
      [&]() -> asio::awaitable<std::string> {
        auto e = co_await establish(pair);
        if (!e.error.empty()) co_return e.error;
        // Asks the client to stop sending on the first stream with code 9, which the write error
        // must carry.
        pair.server_app = [](QuicEngine& engine) { engine.stop_reading(engine.next_stream(), 9); };
        pair.poke();
        // One second on the manual clock lets the frame cross the wire before the write.
        co_await pair.clock->sleep_for(1s);  // the STOP_SENDING travels
        const Bytes more(100, 1);
        auto w = co_await e.stream.write_all(more);
        co_return w ? "write succeeded" : w.error().display();
      }(),
      pair.options());
  EXPECT_EQ(error, "quic carrier write error: sending stopped by peer: error 9");
}

// Takes every byte that arrives and drops it.
void discard_streams(QuicEngine& engine) {
  std::array<std::uint8_t, 65536> sink;
  // Walks the streams in order: next_stream(id) gives the one after id and a negative value ends
  // the walk.
  for (auto id = engine.next_stream(); id >= 0; id = engine.next_stream(id)) {
    // Reads until the engine returns zero or less, so each stream is fully drained on every pass.
    while (engine.read(id, sink) > 0) {
    }
  }
}

TEST(QuicPairStream, SendBacklogHoldsTheWriterUntilThePeerReads) {
  QuicPair pair;
  struct Seen {
    bool held = false;
    bool done = false;
    std::string error;
    StreamStatus at_hold;
  } seen;
  run(
      pair.io,
      [&]() -> asio::awaitable<void> {
        auto e = co_await establish(pair);
        if (!e.error.empty()) {
          seen.error = e.error;
          co_return;
        }
        // With nothing read, the server's stream window stays closed and the client's queue can
        // only grow.
        pair.server_app = [](QuicEngine&) {};  // reads nothing
        // More than the peer's stream window and our backlog together.
        const Bytes big(20 * 1024 * 1024, 3);
        auto writer = [&]() -> asio::awaitable<void> {
          auto w = co_await e.stream.write_all(big);
          if (!w) seen.error = w.error().display();
          seen.done = true;
        };
        auto peer_starts_reading = [&]() -> asio::awaitable<void> {
          co_await pair.clock->sleep_for(5s);
          // After five seconds the writer should still be waiting; held records that, and at_hold
          // takes the client engine's stream counters at that moment.
          seen.held = !seen.done;
          seen.at_hold = e.conn.core()->engine().status(e.stream.id());
          // Switching to the discarding hook opens the window again, which lets write_all finish.
          pair.server_app = discard_streams;
          pair.poke();
        };
        co_await (writer() && peer_starts_reading());
      }(),
      pair.options());
  EXPECT_EQ(seen.error, "");
  EXPECT_TRUE(seen.held);
  EXPECT_TRUE(seen.done);
  // Held by what waits to be packed, well before the whole backlog: the
  // window is closed, so the queue would otherwise fill to the backlog.
  EXPECT_GT(seen.at_hold.unsent, 0u);
  EXPECT_LE(seen.at_hold.unsent, kStreamUnsentBacklog);
  EXPECT_LT(seen.at_hold.unacked, kStreamSendBacklog);
}

TEST(QuicPairStream, SilentPathEndsInTheIdleTimeout) {
  QuicPair pair;
  auto error = run(
      pair.io,
      [&]() -> asio::awaitable<std::string> {
        auto e = co_await establish(pair);
        if (!e.error.empty()) co_return e.error;
        // From now on every datagram in both directions is lost, so the pending read can only end
        // through the idle timeout.
        pair.fates = [](Toward, std::size_t, ByteView) { return Fate::Drop; };
        co_return co_await read_error(e.stream);
      }(),
      pair.options());
  EXPECT_EQ(error, "quic carrier read error: connection lost: timed out");
}

TEST(QuicPairStream, SilentServerLeavesTheHandshakeToTheCallersLimit) {
  QuicPair pair;
  pair.fates = [](Toward, std::size_t, ByteView) { return Fate::Drop; };
  auto finished = run(
      pair.io,
      [&]() -> asio::awaitable<bool> {
        // Only the two-second limit ends the connect; it returns no value when the limit fires
        // first.
        auto result = co_await runtime::with_timeout(*pair.clock, 2s, pair.connect());
        co_return result.has_value();
      }(),
      pair.options());
  EXPECT_FALSE(finished);
  // More than one datagram toward the server means the client sent its Initial again while
  // waiting.
  EXPECT_GT(pair.carried(Toward::Server), 1u);  // the Initial was sent again
}

TEST(QuicPairStream, ServerCloseEndsReadsWritesAndOpens) {
  QuicPair pair;
  struct Errors {
    std::string read, write, open, reason;
  };
  auto errors = run(
      pair.io,
      [&]() -> asio::awaitable<Errors> {
        auto e = co_await establish(pair);
        if (!e.error.empty()) co_return Errors{e.error};
        // The server closes its connection and the poke makes its driver send the close at once.
        pair.server()->close_locally();
        pair.poke();
        Errors out;
        out.read = co_await read_error(e.stream);
        const Bytes data(100, 1);
        auto w = co_await e.stream.write_all(data);
        out.write = w ? "write succeeded" : w.error().display();
        auto s = co_await e.conn.open_bidi_stream();
        out.open = s ? "open succeeded" : s.error().display();
        // The same reason appears in each failed operation and in close_reason.
        out.reason = e.conn.close_reason();
        co_return out;
      }(),
      pair.options());
  EXPECT_EQ(errors.read, "quic carrier read error: connection lost: closed by peer: application error 0");
  EXPECT_EQ(errors.write, "quic carrier write error: connection lost: closed by peer: application error 0");
  EXPECT_EQ(errors.open, "quic carrier stream error: closed by peer: application error 0");
  EXPECT_EQ(errors.reason, "closed by peer: application error 0");
}

TEST(QuicPairStream, LastHandleGoneClosesWithApplicationErrorZero) {
  QuicPair pair;
  auto reason = run(
      pair.io,
      [&]() -> asio::awaitable<std::string> {
        {
          auto e = co_await establish(pair);
          if (!e.error.empty()) co_return e.error;
        }  // connection and stream let go
        // One second lets the close reach the server before its state is read.
        co_await pair.clock->sleep_for(1s);
        co_return pair.server()->closed() ? pair.server()->error_text() : "still open";
      }(),
      pair.options());
  EXPECT_EQ(reason, "closed by peer: application error 0");
}

struct HandleView {
  bool closed = false;
  std::string reason, open, read, write, finish;
  // Port and count start non-zero, so the zeros expected below prove look_at wrote them.
  std::uint16_t port = 1;
  std::uint64_t sent = 1;
};

// Collects each query and operation on the handles, turning every result into "opened", "read",
// "written", "finished" or its error text.
asio::awaitable<HandleView> look_at(QuicConnection& conn, QuicStream& stream) {
  HandleView v;
  v.closed = conn.is_closed();
  v.reason = conn.close_reason();
  v.port = conn.local_port();
  v.sent = conn.stats().sent_packets;
  auto o = co_await conn.open_bidi_stream();
  v.open = o ? "opened" : o.error().display();
  auto r = co_await stream.read_chunk();
  v.read = r ? "read" : r.error().display();
  const Bytes one(1, 1);
  auto w = co_await stream.write_all(one);
  v.write = w ? "written" : w.error().display();
  auto f = stream.finish();
  v.finish = f ? "finished" : f.error().display();
  co_return v;
}

TEST(QuicPairStream, EmptyHandlesReadAsClosed) {
  for (const bool moved_from : {false, true}) {
    SCOPED_TRACE(moved_from ? "moved from" : "default-constructed");
    QuicPair pair;
    auto seen = run(
        pair.io,
        [&]() -> asio::awaitable<HandleView> {
          // The default-constructed case never connects; the pair is only there for its io_context
          // and clock.
          if (!moved_from) {
            QuicConnection conn;
            QuicStream stream;
            co_return co_await look_at(conn, stream);
          }
          auto e = co_await establish(pair);
          EXPECT_EQ(e.error, "");
          // The takers keep the real connection and stream alive, so the moved-from handles are
          // examined while the connection still exists.
          QuicConnection conn_taker = std::move(e.conn);
          QuicStream stream_taker = std::move(e.stream);
          co_return co_await look_at(e.conn, e.stream);
        }(),
        pair.options());
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.reason, "");
    EXPECT_EQ(seen.port, 0);
    EXPECT_EQ(seen.sent, 0u);
    EXPECT_EQ(seen.open, "quic carrier stream error: no connection");
    EXPECT_EQ(seen.read, "quic carrier read error: closed stream");
    EXPECT_EQ(seen.write, "quic carrier write error: closed stream");
    EXPECT_EQ(seen.finish, "quic carrier write error: closed stream");
  }
}

// A random source that has stopped working.
class BrokenRandom final : public runtime::RandomSource {
 public:
  // Both methods throw, so any draw of randomness fails.
  std::uint32_t next_u32() override { throw std::runtime_error("no entropy"); }
  void fill(std::span<std::uint8_t>) override { throw std::runtime_error("no entropy"); }
};

TEST(QuicEngineRandom, BrokenSourceFailsTheStartInsteadOfUsingZeros) {
  auto config = client_config(kQuicPairKey);
  ASSERT_TRUE(config.has_value());
  auto tls = (*config)->open_session("pair.example");
  ASSERT_TRUE(tls.has_value());
  QuicEngine engine(std::make_shared<runtime::ManualClock>(), std::make_shared<BrokenRandom>(), Role::Client);
  const asio::ip::udp::endpoint local{asio::ip::make_address("127.0.0.1"), 40000};
  const asio::ip::udp::endpoint remote{asio::ip::make_address("127.0.0.1"), 40001};
  // A non-zero return reports the failed start; the engine stays unstarted, names the cause, and
  // gives no datagram to send.
  EXPECT_NE(engine.start_client(addr_of(local), addr_of(remote), *tls, (*config)->verifier()), 0);
  EXPECT_FALSE(engine.started());
  EXPECT_EQ(engine.error_text(), "random source failed");
  std::array<std::uint8_t, 1500> out;
  EXPECT_EQ(engine.write_batch(out, 1).bytes, 0u);
}

TEST(QuicSampler, AddsGrowthOnlyAndCapsTheRoundTrip) {
  metrics::NetworkMetrics m;
  metrics::QuicSampleMemory memory;
  using std::chrono::milliseconds;
  // The first sample is taken whole: 10 sent, 2 lost, and a round trip of 1500 ms.
  metrics::record_quic_sample({.sent_packets = 10, .lost_packets = 2, .rtt = milliseconds(1500)}, memory, m);
  EXPECT_EQ(m.quic_packets_sent, 10u);
  EXPECT_EQ(m.quic_packets_lost, 2u);
  EXPECT_EQ(m.quic_rtt_ms, 1500u);
  // Counts that go down add nothing; the memory follows them.
  metrics::record_quic_sample({.sent_packets = 4, .lost_packets = 1, .rtt = std::chrono::microseconds(2999)},
                              memory, m);
  EXPECT_EQ(m.quic_packets_sent, 10u);
  EXPECT_EQ(m.quic_packets_lost, 2u);
  // 2999 microseconds become 2 ms, so the round trip is truncated, not rounded; the falling counts
  // only reset the memory to 4 and 1.
  EXPECT_EQ(m.quic_rtt_ms, 2u);
  metrics::record_quic_sample({.sent_packets = 7, .lost_packets = 1, .rtt = std::chrono::hours(24 * 100)},
                              memory, m);
  // 7 against the remembered 4 adds 3, giving 13; a hundred days is 8 640 000 000 ms, capped at
  // 4294967295, the largest 32-bit value.
  EXPECT_EQ(m.quic_packets_sent, 13u);
  EXPECT_EQ(m.quic_rtt_ms, 4294967295u);
}

TEST(QuicSampler, SamplesAtOnceAndStopsWhenTheTunnelCloses) {
  QuicPair pair;
  auto metrics = std::make_shared<metrics::NetworkMetrics>();
  auto stopped = run(
      pair.io,
      [&]() -> asio::awaitable<bool> {
        auto conn = co_await pair.connect();
        if (!conn) co_return false;
        auto ex = co_await asio::this_coro::executor;
        // The sampler runs until the sender side of this oneshot is released.
        auto [sender, receiver] = runtime::make_oneshot<std::monostate>(ex);
        bool done = false;
        asio::co_spawn(ex, metrics::run_quic_sampler(*conn, metrics, std::move(receiver), pair.clock),
                       [&](std::exception_ptr) { done = true; });
        co_await pair.clock->sleep_for(20ms);
        // Twenty milliseconds in, the sampler must still be running while the sender lives.
        EXPECT_FALSE(done);
        {
          // Moving the sender into a local destroyed at the block's end releases it, which stands
          // for the tunnel closing.
          auto released = std::move(sender);
        }  // the tunnel is released
        co_await pair.clock->sleep_for(20ms);
        co_return done;
      }(),
      pair.options());
  EXPECT_TRUE(stopped);
  // Packets counted after only forty milliseconds show the sampler took a sample as soon as it
  // started.
  EXPECT_GT(metrics->quic_packets_sent, 0u);
  EXPECT_EQ(metrics->quic_packets_lost, 0u);
}

TEST(QuicSampler, StopsWhenTheConnectionHasClosed) {
  QuicPair pair;
  auto metrics = std::make_shared<metrics::NetworkMetrics>();
  auto stopped = run(
      pair.io,
      [&]() -> asio::awaitable<bool> {
        auto e = co_await establish(pair);
        if (!e.error.empty()) co_return false;
        pair.server()->close_locally();
        pair.poke();
        (void)co_await e.stream.read_chunk();  // returns once the close arrived
        auto ex = co_await asio::this_coro::executor;
        auto [sender, receiver] = runtime::make_oneshot<std::monostate>(ex);
        bool done = false;
        asio::co_spawn(ex, metrics::run_quic_sampler(e.conn, metrics, std::move(receiver), pair.clock),
                       [&](std::exception_ptr) { done = true; });
        co_await pair.clock->sleep_for(20ms);
        // receiver_closed shows the sampler ended on its own and let go of its receiver, though
        // the sender was never released.
        const bool receiver_closed = sender.receiver_closed();
        const bool stopped_cleanly = done && receiver_closed;
        co_return stopped_cleanly;
      }(),
      pair.options());
  EXPECT_TRUE(stopped);
  // Zero sent packets show the sampler recorded no sample for a connection that had already
  // closed.
  EXPECT_EQ(metrics->quic_packets_sent, 0u);  // no tick after the close
}

}  // namespace
}  // namespace quenvex::test
