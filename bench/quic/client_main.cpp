// quenvex-bench-quic-client: pushes bytes through one QUIC carrier stream
// to the benchmark node and back, one fresh connection per direction, and
// prints the rate and what each process spent.
//   quenvex-bench-quic-client --key HEX64 --port N [--address 127.0.0.1]
//                             [--mib 256] [--direction both|up|down]
// One line per direction:
//   quic up bytes=268435456 seconds=0.812 mb_per_s=330.6
//        client_cpu_s_per_gib=1.92 node_cpu_s_per_gib=2.10
// (MB = 10^6 bytes; CPU is user + system time of the whole process, the
// client's from its own clock, the node's as the node reports it.)
#include <cstdio>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "node/quic_bench_stream.h"
#include "options.h"
#include "transport/quic/carrier.h"

namespace {

using namespace quenvex;
using transport::quic::QuicResult;
using transport::quic::QuicStream;

// One direction's outcome: payload is up plus down bytes (header excluded), and the two CPU
// figures are in seconds.
struct Figures {
  std::uint64_t payload = 0;
  double seconds = 0;
  double client_cpu_s = 0;
  double node_cpu_s = 0;
};

// Reads to the end of the stream; returns the byte count and the last 8
// bytes (the node's trailer).
asio::awaitable<QuicResult<std::pair<std::uint64_t, std::uint64_t>>> read_to_end(
    QuicStream& stream, std::uint64_t stop_before_finish) {
  std::uint64_t total = 0;
  std::uint64_t tail = 0;
  // With nothing to receive before the node's figure (the up direction), the write side is
  // finished at once.
  bool finished = stop_before_finish == 0;
  if (finished) (void)stream.finish();
  for (;;) {
    auto chunk = co_await stream.read_chunk();
    if (!chunk) co_return std::unexpected(chunk.error());
    // An empty optional, as opposed to an error, marks the end of the stream.
    if (!*chunk) break;
    const ByteView bytes = **chunk;
    // Each byte shifts the older ones out of the 64-bit value, so `tail` ends as the stream's last
    // 8 bytes read big-endian, even when they span chunks: a final 3-byte chunk keeps 5 bytes from
    // the chunk before.
    for (const std::uint8_t b : bytes.last(std::min<std::size_t>(bytes.size(), 8))) {
      tail = (tail << 8) | b;
    }
    total += (*chunk)->size();
    // In the down direction the finish is held back until `down` bytes have arrived.
    if (!finished && total >= stop_before_finish) {
      finished = true;
      (void)stream.finish();  // all filler is in: ask the node for its figure
    }
  }
  co_return std::pair{total, tail};
}

asio::awaitable<QuicResult<Figures>> transfer(const bench::BenchOptions& options, std::uint64_t up,
                                              std::uint64_t down) {
  const asio::ip::udp::endpoint node(options.address, options.port);
  const transport::quic::CarrierSetting setting{.send_preface = true};
  auto conn = co_await transport::quic::connect_quic_carrier(node, "bench.example", options.key, setting, {});
  if (!conn) co_return std::unexpected(conn.error());
  auto stream = co_await conn->open_bidi_stream();
  if (!stream) co_return std::unexpected(stream.error());

  const auto wall_start = std::chrono::steady_clock::now();
  // Both clocks start after the handshake and stream open, so connection setup is not counted.
  const auto cpu_start = testbed::process_cpu_us();
  // The node learns the download size from this first message, before any filler.
  if (auto w = co_await stream->write_all(testbed::bench_number(down)); !w) {
    co_return std::unexpected(w.error());
  }
  // One 1 MiB block is reused for every write, and the last write is cut to what is left: up = 2.5
  // MiB gives writes of 1, 1 and 0.5 MiB.
  static const Bytes block(1024 * 1024, 0x5a);
  for (std::uint64_t left = up; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (auto w = co_await stream->write_all(ByteView(block).first(n)); !w) {
      co_return std::unexpected(w.error());
    }
    left -= n;
  }
  auto got = co_await read_to_end(*stream, down);
  if (!got) co_return std::unexpected(got.error());
  const double cpu = static_cast<double>(testbed::process_cpu_us() - cpu_start) / 1e6;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
  // Received bytes must equal the download plus the node's fixed header; the timing was already
  // taken, but a short read yields no figures.
  if (got->first != down + testbed::kBenchHeaderSize) {
    co_return std::unexpected(transport::quic::QuicCarrierError::read("short transfer"));
  }
  co_return Figures{.payload = up + down,
                    .seconds = wall.count(),
                    .client_cpu_s = cpu,
                    .node_cpu_s = static_cast<double>(got->second) / 1e6};
}

void print(const char* direction, const Figures& f) {
  // Rate uses MB = 10^6 bytes and CPU uses GiB: 268435456 bytes in 0.812 s gives 330.6 MB/s, and
  // with 0.48 s of client CPU over 0.25 GiB that is 1.92 s per GiB.
  const double gib = static_cast<double>(f.payload) / (1024.0 * 1024.0 * 1024.0);
  std::printf(
      "quic %s bytes=%llu seconds=%.3f mb_per_s=%.1f client_cpu_s_per_gib=%.2f "
      "node_cpu_s_per_gib=%.2f\n",
      direction, static_cast<unsigned long long>(f.payload), f.seconds,
      static_cast<double>(f.payload) / 1e6 / f.seconds, f.client_cpu_s / gib, f.node_cpu_s / gib);
  std::fflush(stdout);
}

int run(const bench::BenchOptions& options) {
  // stoull throws on a non-number; main catches it and exits with 2.
  const std::uint64_t bytes = std::stoull(options.extra.at("mib")) * 1024 * 1024;
  const std::string direction = options.extra.at("direction");
  int status = 0;
  for (const char* way : {"up", "down"}) {
    if (direction != "both" && direction != way) continue;
    const bool up = std::string_view(way) == "up";
    // A separate io_context and connection for each direction keeps one run from affecting the
    // other.
    asio::io_context io;
    std::optional<QuicResult<Figures>> result;
    asio::co_spawn(io, transfer(options, up ? bytes : 0, up ? 0 : bytes),
                   [&](std::exception_ptr e, QuicResult<Figures> r) {
                     // If the coroutine threw, `result` stays empty and the failure is reported as
                     // "internal error".
                     if (!e) result = std::move(r);
                   });
    io.run();
    if (result && *result) {
      print(way, **result);
    } else {
      std::fprintf(stderr, "quic %s failed: %s\n", way,
                   result ? result->error().display().c_str() : "internal error");
      // A failed direction does not skip the next one; it only sets the exit status to 1.
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = bench::parse_options(argc, argv, {{"mib", "256"}, {"direction", "both"}});
  const auto direction = options ? options->extra["direction"] : std::string();
  // A port of 0 (the default) is rejected, since the client needs the node's actual port.
  if (!options || options->port == 0 || (direction != "both" && direction != "up" && direction != "down")) {
    std::fputs(
        "usage: quenvex-bench-quic-client --key HEX64 --port N [--address A] "
        "[--mib 256] [--direction both|up|down]\n",
        stderr);
    return 2;
  }
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenvex-bench-quic-client: %s\n", e.what());
    return 2;
  }
}
