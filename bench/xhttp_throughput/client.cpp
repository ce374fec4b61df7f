// quenvex-bench-xhttp: pushes a large body through one POST stream of the
// xhttp carrier (decoy TLS + HTTP/2) each way, beside raw single-stream TCP
// to the same node process, in paired runs; prints MB/s and CPU seconds per
// GiB of both processes, and the medians.
//
//   quenvex-bench-xhttp --node 127.0.0.1:PORT --raw-port PORT --key <hex64>
//                       [--sni HOST] [--bytes N] [--runs K]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "client/client/socket_addr.h"
#include "cpu_time.h"
#include "transport/connection/tcp_connection.h"
#include "transport/tls/tls_connection.h"
#include "transport/xhttp/xhttp_client.h"

namespace {

using namespace quenvex;
using Clock = std::chrono::steady_clock;
// Chunk size for each write or read, raw and xhttp alike.
constexpr std::size_t kBlock = 256 * 1024;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

struct Options {
  asio::ip::tcp::endpoint node;
  std::uint16_t raw_port = 0;
  Bytes key;
  std::string sni = "cdn.example.net";
  // One GiB each way per transfer unless --bytes says otherwise.
  std::uint64_t bytes = 1ull << 30;
  int runs = 5;
};

struct Sample {
  double mb_per_s = 0;
  double client_cpu_per_gib = 0;
  double node_cpu_per_gib = 0;
};

// Times one transfer: `op` returns the node's CPU nanoseconds.
template <typename Op>
Sample measure(const Options& o, Op op) {
  // Only this process's CPU is sampled here; the node's figure comes back from op, read off the
  // wire.
  const auto cpu0 = bench::process_cpu_ns();
  const auto t0 = Clock::now();
  const std::uint64_t node_ns = op();
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  const double gib = static_cast<double>(o.bytes) / kGiB;
  // MB is 10^6 bytes while CPU is per GiB: 1 GiB in 2 s gives about 536.9 MB/s. The timed span
  // includes connecting and, for xhttp, the TLS handshake.
  return {static_cast<double>(o.bytes) / secs / 1e6, (bench::process_cpu_ns() - cpu0) / 1e9 / gib,
          node_ns / 1e9 / gib};
}

// --- Raw TCP -----------------------------------------------------------------------

std::uint64_t raw_transfer(const Options& o, char op) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  // A new io_context and connection per transfer, so connecting counts in the timed span.
  s.connect({o.node.address(), o.raw_port});
  s.set_option(asio::ip::tcp::no_delay(true));
  // Nine-byte head the node reads: the op byte ('U' or 'D') then the byte count big-endian via
  // put_u64.
  std::array<std::uint8_t, 9> head{static_cast<std::uint8_t>(op)};
  bench::put_u64(head.data() + 1, o.bytes);
  asio::write(s, asio::buffer(head));
  std::vector<std::uint8_t> buf(kBlock, 0x5A);
  std::uint64_t remaining = o.bytes;
  while (remaining > 0) {
    const std::size_t n = std::min<std::uint64_t>(remaining, buf.size());
    // Upload writes whole chunks; download counts whatever read_some returns, which can be less
    // than n, so the loop still stops exactly at o.bytes.
    remaining -=
        op == 'U' ? asio::write(s, asio::buffer(buf.data(), n)) : s.read_some(asio::buffer(buf.data(), n));
  }
  std::array<std::uint8_t, 8> cpu{};
  // After the body the node sends its CPU nanoseconds as 8 more bytes; asio::read waits for all 8.
  asio::read(s, asio::buffer(cpu));
  return bench::get_u64(cpu.data());
}

// --- Decoy TLS + HTTP/2 ---------------------------------------------------------------

asio::awaitable<transport::xhttp::XhttpClient> connect_carrier(const Options& o) {
  // Each step's failure becomes an exception, which run_carrier carries out of the io_context.
  auto tcp = co_await transport::TcpConnection::connect(o.node);
  if (!tcp) throw std::runtime_error("connect: " + tcp.error().display());
  (void)(*tcp)->set_nodelay(true);
  auto tls = transport::tls::TlsConnection::create(
      std::move(*tcp), {.server_name = o.sni, .signing_key = o.key, .is_server = false, .decoy = true});
  if (!tls) throw std::runtime_error(tls.error().display());
  if (auto done = co_await tls->handshake_within(transport::tls::kHandshakeTimeout); !done)
    throw std::runtime_error(done.error().display());
  auto client = co_await transport::xhttp::XhttpClient::connect(std::move(*tls));
  if (!client) throw std::runtime_error(client.error().display());
  co_return std::move(*client);
}

asio::awaitable<std::uint64_t> carrier_transfer(const Options& o, bool upload) {
  using namespace transport::xhttp;
  auto client = co_await connect_carrier(o);
  const std::string path = upload ? "/upload" : "/download/" + std::to_string(o.bytes);
  auto head = build_post_request(client.authority(), client.user_agent(), path);
  // The flag is true only for download, which sends no request body.
  auto streams = client.send_request().send_request(*head, !upload);
  if (!streams) throw std::runtime_error(streams.error().display());
  if (upload) {
    // One shared block of 0x5A bytes; each chunk copies its first n bytes.
    static const Bytes block(kBlock, 0x5A);
    for (std::uint64_t sent = 0; sent < o.bytes; sent += kBlock) {
      const std::size_t n = std::min<std::uint64_t>(kBlock, o.bytes - sent);
      // The last chunk, where sent + n reaches o.bytes, is flagged final: 1 GiB is 4096 blocks of
      // 256 KiB, so the 4096th carries the flag.
      auto r = co_await streams->send.send_data(Bytes(block.begin(), block.begin() + n), sent + n == o.bytes);
      if (!r) throw std::runtime_error(r.error().display());
    }
  }
  auto response = co_await streams->response.get();
  if (!response) throw std::runtime_error(response.error().display());
  std::uint64_t received = 0;
  std::array<std::uint8_t, 8> tail{};
  for (;;) {
    auto chunk = co_await read_body_chunk(response->body);
    if (!chunk) throw std::runtime_error(chunk.error().display());
    if (!*chunk) break;
    const Bytes& c = **chunk;
    // Keep the last 8 bytes seen: the node's CPU time.
    for (std::size_t i = c.size() > 8 ? c.size() - 8 : 0; i < c.size(); ++i) {
      std::memmove(tail.data(), tail.data() + 1, 7);
      tail[7] = c[i];
    }
    received += c.size();
  }
  // Upload is answered by just the 8-byte CPU time; download by o.bytes of data then those 8
  // bytes.
  if (received != (upload ? 8 : o.bytes + 8)) throw std::runtime_error("short body");
  co_return bench::get_u64(tail.data());
}

std::uint64_t run_carrier(const Options& o, bool upload) {
  asio::io_context io(1);
  std::uint64_t node_ns = 0;
  std::exception_ptr error;
  // The completion handler receives either the exception or the node's CPU time; run returns once
  // the coroutine has finished.
  asio::co_spawn(io, carrier_transfer(o, upload), [&](std::exception_ptr e, std::uint64_t ns) {
    error = e;
    node_ns = ns;
  });
  io.run();
  if (error) std::rethrow_exception(error);
  return node_ns;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Middle value for odd counts, mean of the two middle ones for even: {1, 2, 3, 4} gives 2.5.
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print(const char* what, const Sample& s) {
  std::printf("  %-16s %8.0f MB/s  client %5.2f CPU-s/GiB  node %5.2f CPU-s/GiB\n", what, s.mb_per_s,
              s.client_cpu_per_gib, s.node_cpu_per_gib);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Flags come in pairs; a trailing flag with no value is ignored and an unknown flag exits with
  // status 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--node") {
      auto addr = client::SocketAddr::parse(value);
      if (!addr) return 2;
      o.node = addr->tcp();
    } else if (flag == "--raw-port") {
      o.raw_port = static_cast<std::uint16_t>(std::stoul(std::string(value)));
    } else if (flag == "--key") {
      auto key = decode_hex(value);
      // The key must decode to exactly 32 bytes, so 64 hex digits.
      if (!key || key->size() != 32) return 2;
      o.key = *key;
    } else if (flag == "--sni") {
      o.sni = value;
    } else if (flag == "--bytes") {
      o.bytes = std::stoull(std::string(value));
    } else if (flag == "--runs") {
      o.runs = std::stoi(std::string(value));
    } else {
      return 2;
    }
  }
  if (o.key.empty() || o.raw_port == 0) {
    std::fprintf(stderr,
                 "usage: quenvex-bench-xhttp --node ADDR:PORT --raw-port PORT --key HEX64 "
                 "[--sni HOST] [--bytes N] [--runs K]\n");
    return 2;
  }

  const char* names[4] = {"raw TCP up", "raw TCP down", "xhttp up", "xhttp down"};
  std::vector<Sample> samples[4];
  try {
    for (int run = 1; run <= o.runs; ++run) {
      std::printf("run %d (%.2f GiB each way)\n", run, o.bytes / kGiB);
      // Within each run the four transfers go in this order, so each run's raw and xhttp samples
      // are taken close together for the paired ratios below.
      const Sample s[4] = {measure(o, [&] { return raw_transfer(o, 'U'); }),
                           measure(o, [&] { return raw_transfer(o, 'D'); }),
                           measure(o, [&] { return run_carrier(o, true); }),
                           measure(o, [&] { return run_carrier(o, false); })};
      for (int k = 0; k < 4; ++k) {
        print(names[k], s[k]);
        samples[k].push_back(s[k]);
      }
      // Flushed per run so progress shows when stdout is piped.
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    // Any failed transfer ends the bench with status 1; no medians are printed.
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }

  std::printf("medians over %d runs\n", o.runs);
  Sample m[4];
  for (int k = 0; k < 4; ++k) {
    std::vector<double> a, b, c;
    for (const auto& s : samples[k]) {
      a.push_back(s.mb_per_s);
      b.push_back(s.client_cpu_per_gib);
      c.push_back(s.node_cpu_per_gib);
    }
    m[k] = {median(a), median(b), median(c)};
    print(names[k], m[k]);
  }
  std::vector<double> up_ratio, down_ratio;
  for (int r = 0; r < o.runs; ++r) {
    // Ratios pair samples from the same run: xhttp up at 800 MB/s against raw up at 1000 MB/s
    // gives 0.8, printed as 80 %.
    up_ratio.push_back(samples[2][r].mb_per_s / samples[0][r].mb_per_s);
    down_ratio.push_back(samples[3][r].mb_per_s / samples[1][r].mb_per_s);
  }
  std::printf("  xhttp / raw TCP, median of paired runs: up %.0f %%, down %.0f %%\n", 100 * median(up_ratio),
              100 * median(down_ratio));
  return 0;
}
