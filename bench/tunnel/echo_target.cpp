// quenvex-bench-echo-target: the far end of the tunnel benchmark, on a
// loopback address only.
//   quenvex-bench-echo-target [--address 127.0.0.1] [--port-file PATH]
// Serves three ports and prints "tcp=N udp=N bulk=N" once listening (also
// into the port file), then runs until SIGINT or SIGTERM:
//   tcp   echoes every byte;
//   udp   echoes every datagram to its sender;
//   bulk  reads one command, 'U' or 'D', followed by a 64-bit big-endian
//         count: for 'U' it reads that many bytes and answers one byte; for
//         'D' it writes that many bytes. Then it waits for the peer to close.
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "node/whole_file.h"

namespace {

using asio::use_awaitable;
using asio::ip::tcp;
using asio::ip::udp;

asio::awaitable<void> echo(tcp::socket socket) {
  try {
    socket.set_option(tcp::no_delay(true));
    std::vector<char> buf(64 * 1024);
    for (;;) {
      const auto n = co_await socket.async_read_some(asio::buffer(buf), use_awaitable);
      co_await asio::async_write(socket, asio::buffer(buf.data(), n), use_awaitable);
    }
  } catch (const std::exception&) {
  }
}

asio::awaitable<void> bulk(tcp::socket socket) {
  try {
    socket.set_option(tcp::no_delay(true));
    std::array<std::uint8_t, 9> command{};
    co_await asio::async_read(socket, asio::buffer(command), use_awaitable);
    std::uint64_t count = 0;
    for (int i = 1; i < 9; ++i) count = count << 8 | command[i];
    std::vector<char> buf(256 * 1024, 'b');
    if (command[0] == 'U') {
      while (count > 0) {
        const auto n = co_await socket.async_read_some(
            asio::buffer(buf.data(), std::min<std::uint64_t>(count, buf.size())), use_awaitable);
        count -= n;
      }
      co_await asio::async_write(socket, asio::buffer("k", 1), use_awaitable);
    } else if (command[0] == 'D') {
      while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, buf.size()));
        co_await asio::async_write(socket, asio::buffer(buf.data(), n), use_awaitable);
        count -= n;
      }
    } else {
      co_return;
    }
    for (;;) co_await socket.async_read_some(asio::buffer(buf), use_awaitable);  // until the peer closes
  } catch (const std::exception&) {
  }
}

template <typename Serve>
asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, Serve serve) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(use_awaitable);
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> udp_echo(udp::socket& socket) {
  std::vector<char> buf(65536);
  udp::endpoint from;
  for (;;) {
    const auto n = co_await socket.async_receive_from(asio::buffer(buf), from, use_awaitable);
    std::error_code ec;
    socket.send_to(asio::buffer(buf.data(), n), from, 0, ec);  // a full buffer drops it, as UDP may
  }
}

int usage() {
  std::fputs("usage: quenvex-bench-echo-target [--address LOOPBACK-IP] [--port-file PATH]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  asio::ip::address address = asio::ip::make_address("127.0.0.1");
  std::string port_file;
  if (argc % 2 == 0) return usage();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    std::error_code ec;
    if (flag == "--address") {
      address = asio::ip::make_address(argv[i + 1], ec);
      if (ec || !address.is_loopback()) return usage();
    } else if (flag == "--port-file") {
      port_file = argv[i + 1];
    } else {
      return usage();
    }
  }

  asio::io_context io;
  tcp::acceptor echo_acceptor(io, {address, 0});
  tcp::acceptor bulk_acceptor(io, {address, 0});
  udp::socket udp_socket(io, {address, 0});
  asio::co_spawn(io, accept_loop(echo_acceptor, echo), asio::detached);
  asio::co_spawn(io, accept_loop(bulk_acceptor, bulk), asio::detached);
  asio::co_spawn(io, udp_echo(udp_socket), asio::detached);

  const std::string ports = "tcp=" + std::to_string(echo_acceptor.local_endpoint().port()) +
                            " udp=" + std::to_string(udp_socket.local_endpoint().port()) +
                            " bulk=" + std::to_string(bulk_acceptor.local_endpoint().port());
  if (!port_file.empty() && !quenvex::testbed::write_whole_file(port_file, ports + "\n")) {
    std::fprintf(stderr, "quenvex-bench-echo-target: cannot write its port file\n");
    return 1;
  }
  std::printf("%s\n", ports.c_str());
  std::fflush(stdout);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const std::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}
