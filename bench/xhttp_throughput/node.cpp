// quenvex-bench-xhttp-node: the benchmark's peer. One process, two
// listeners on the same loopback address:
//  - the decoy TLS / HTTP/2 node: POST "/upload" takes a body and answers
//    with the node's CPU nanoseconds spent on it (8 bytes); POST
//    "/download/<n>" answers with n bytes and then those 8 bytes;
//  - a raw TCP port doing the same without TLS or HTTP/2: 'U' + n (8 bytes)
//    + n bytes, answered with the CPU nanoseconds; 'D' + n, answered with
//    n bytes and then the CPU nanoseconds.
//
//   quenvex-bench-xhttp-node --listen 127.0.0.1:0 --raw-port 0 --key <hex64>
#include <cstdio>
#include <cstring>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "client/client/socket_addr.h"
#include "cpu_time.h"
#include "node/tcp_node.h"

namespace {

using namespace quenvex;
using testbed::ServerStream;

// Largest chunk written at once on either listener.
constexpr std::size_t kBlock = 256 * 1024;
// One block built on first use; every download chunk repeats it from its start.
const std::vector<std::uint8_t>& pattern() {
  static const std::vector<std::uint8_t> p = [] {
    std::vector<std::uint8_t> v(kBlock);
    // Byte i is i * 131 kept to its low 8 bits.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 131);
    return v;
  }();
  return p;
}

// One upload or download: the node's CPU time from the request head on
// goes back as the body's last 8 bytes.
class Transfer final : public testbed::H2StreamHandler {
 public:
  // A path starting "/download/" takes its byte count from the rest, so "/download/1024" gives
  // 1024, and makes produce the body source; std::stoull throws on a non-numeric count.
  explicit Transfer(ServerStream& s) {
    if (s.path.starts_with("/download/")) {
      remaining_ = std::stoull(s.path.substr(10));
      s.source = [this](std::span<std::uint8_t> out, bool& eof) { return produce(out, eof); };
    }
  }
  // Uploaded bytes are dropped; only receiving them costs CPU.
  void on_data(ServerStream&, ByteView) override {}
  // The answer goes out only once the whole upload has arrived, so the trailer's CPU time covers
  // all of it.
  void on_request_end(ServerStream& s) override {
    if (!s.path.starts_with("/upload")) return;
    bench::put_u64(trailer_.data(), bench::process_cpu_ns() - cpu_start_);
    s.write(trailer_);
    s.end();
  }

 private:
  // Fills out with pattern bytes up to remaining, then trailer bytes. With remaining 10 and out of
  // 6: first call 6 data bytes, second 4 data and 2 trailer bytes, third the last 6 trailer bytes
  // and eof.
  std::size_t produce(std::span<std::uint8_t> out, bool& eof) {
    std::size_t n = 0;
    while (n < out.size() && remaining_ > 0) {
      const std::size_t take = std::min<std::uint64_t>({out.size() - n, remaining_, kBlock});
      std::memcpy(out.data() + n, pattern().data(), take);
      n += take;
      remaining_ -= take;
    }
    if (remaining_ == 0) {
      // The CPU clock is read once, when the data is done, so calls that send leftover trailer
      // bytes don't change it.
      if (!trailer_ready_) {
        bench::put_u64(trailer_.data(), bench::process_cpu_ns() - cpu_start_);
        trailer_ready_ = true;
      }
      const std::size_t take = std::min(out.size() - n, trailer_.size() - trailer_sent_);
      std::memcpy(out.data() + n, trailer_.data() + trailer_sent_, take);
      n += take;
      trailer_sent_ += take;
      eof = trailer_sent_ == trailer_.size();
    }
    return n;
  }

  // Counting starts when the handler is built, which on_request does for each new request.
  std::uint64_t cpu_start_ = bench::process_cpu_ns();
  std::uint64_t remaining_ = 0;
  std::array<std::uint8_t, 8> trailer_{};
  std::size_t trailer_sent_ = 0;
  bool trailer_ready_ = false;
};

class BenchHandler final : public testbed::H2Handler {
 public:
  std::unique_ptr<testbed::H2StreamHandler> on_request(ServerStream& s) override {
    auto transfer = std::make_unique<Transfer>(s);
    // Status 200 goes out before any body, for uploads and downloads alike.
    s.respond(200);
    return transfer;
  }
};

asio::awaitable<void> serve_raw(asio::ip::tcp::socket socket) {
  std::vector<std::uint8_t> buf(kBlock);
  std::array<std::uint8_t, 9> head{};
  co_await asio::async_read(socket, asio::buffer(head), asio::use_awaitable);
  // process_cpu_ns counts the whole process, so the figure covers one transfer alone only while no
  // other runs.
  const auto start = bench::process_cpu_ns();
  std::uint64_t remaining = bench::get_u64(head.data() + 1);
  std::array<std::uint8_t, 8> cpu{};
  // Any head byte other than 'U' is served as a download.
  if (head[0] == 'U') {
    while (remaining > 0) {
      auto n = co_await socket.async_read_some(
          asio::buffer(buf.data(), std::min<std::uint64_t>(buf.size(), remaining)), asio::use_awaitable);
      remaining -= n;
    }
  } else {
    while (remaining > 0) {
      const auto n = std::min<std::uint64_t>(remaining, kBlock);
      // Each write repeats the pattern from its start, since n never exceeds kBlock.
      co_await asio::async_write(socket, asio::buffer(pattern().data(), n), asio::use_awaitable);
      remaining -= n;
    }
  }
  bench::put_u64(cpu.data(), bench::process_cpu_ns() - start);
  co_await asio::async_write(socket, asio::buffer(cpu), asio::use_awaitable);
}

asio::awaitable<void> raw_accept_loop(asio::ip::tcp::acceptor& acceptor) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    asio::co_spawn(
        acceptor.get_executor(),
        [](asio::ip::tcp::socket s) -> asio::awaitable<void> {
          // A failing connection ends only its own coroutine; the accept loop keeps going.
          try {
            co_await serve_raw(std::move(s));
          } catch (const std::exception&) {
          }
        }(std::move(socket)),
        asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testbed::TcpNodeConfig config;
  config.handler = std::make_shared<BenchHandler>();
  std::uint16_t raw_port = 0;
  bool have_key = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--listen") {
      auto addr = client::SocketAddr::parse(value);
      if (!addr) return 2;
      config.listen = addr->tcp();
    } else if (flag == "--raw-port") {
      raw_port = static_cast<std::uint16_t>(std::stoul(std::string(value)));
    } else if (flag == "--key") {
      auto key = decode_hex(value);
      if (!key || key->size() != 32) return 2;
      // The 32 decoded bytes fill the node's signing key.
      std::copy(key->begin(), key->end(), config.signing_key.begin());
      have_key = true;
    } else {
      return 2;
    }
  }
  if (!have_key) {
    std::fprintf(stderr, "usage: quenvex-bench-xhttp-node --listen ADDR:PORT --raw-port PORT --key HEX64\n");
    return 2;
  }
  asio::io_context io(1);
  // The TLS / HTTP/2 listener runs on the same single-thread io_context as the raw one.
  auto node = testbed::TcpNode::start(io.get_executor(), config);
  if (!node) {
    std::fprintf(stderr, "node: %s\n", node.error().c_str());
    return 1;
  }
  // Raw listener on the --listen address; port 0 lets the system choose a free port.
  asio::ip::tcp::acceptor raw(io, {config.listen.address(), raw_port});
  asio::co_spawn(io, raw_accept_loop(raw), asio::detached);
  const auto ep = (*node)->endpoint();
  // The bound ports are printed so a caller that asked for port 0 can learn them.
  std::printf("node %s:%u raw %u\n", ep.address().to_string().c_str(), ep.port(),
              raw.local_endpoint().port());
  std::fflush(stdout);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  // SIGINT or SIGTERM stops the loop, and main returns 0.
  signals.async_wait([&](const std::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}
