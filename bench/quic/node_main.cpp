// quenvex-bench-quic-node: the testbed's QUIC node serving the benchmark's
// exchange (testbed/node/quic_bench_stream.h) instead of the echo.
//   quenvex-bench-quic-node --key HEX64 [--address 127.0.0.1] [--port N]
//                           [--port-file PATH]
// Prints "port=N" once listening, then serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>

#include "node/quic_node.h"
#include "node/whole_file.h"
#include "options.h"

int main(int argc, char** argv) {
  auto options = quenvex::bench::parse_options(argc, argv, {{"port-file", ""}});
  if (!options) {
    std::fputs(
        "usage: quenvex-bench-quic-node --key HEX64 [--address A] [--port N] "
        "[--port-file PATH]\n",
        stderr);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the node's thread inherits the mask

  quenvex::testbed::QuicNode node({.address = options->address,
                                   .port = options->port,
                                   .server_key = options->key,
                                   .service = quenvex::testbed::QuicNodeService::Bench});
  if (auto ec = node.start()) {
    std::fprintf(stderr, "quenvex-bench-quic-node: cannot listen: %s\n", ec.message().c_str());
    return 1;
  }
  if (const auto& file = options->extra["port-file"]; !file.empty()) {
    if (!quenvex::testbed::write_whole_file(file, std::to_string(node.port()) + "\n")) {
      std::fprintf(stderr, "quenvex-bench-quic-node: cannot write its port file\n");
      return 1;
    }
  }
  std::printf("port=%u\n", node.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  node.stop();
  return 0;
}
