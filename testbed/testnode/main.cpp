// quenvex-testnode: the test node's TCP half as a program. Listens on a
// loopback address, runs the server role of the decoy handshake and echoes
// each POST "/" stream over HTTP/2.
//
//   quenvex-testnode --listen 127.0.0.2:0 --key <64 hex digits>
//                    [--fault <name>] [--port-file <path>]
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include "client/client/socket_addr.h"
#include "crypto/bytes.h"
#include "node/tcp_node.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: quenvex-testnode --listen ADDR:PORT --key HEX64 [--fault NAME] [--port-file PATH]\n"
               "faults: none bad-ske-tag short-ske server-hello-0302 malformed-certificate alert-record\n"
               "        wrong-finished close-after-client-hello silent goaway abrupt-close\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quenvex;
  testbed::TcpNodeConfig config;
  std::string port_file;
  bool have_key = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--listen") {
      auto addr = client::SocketAddr::parse(value);
      if (!addr) return usage();
      config.listen = addr->tcp();
    } else if (flag == "--key") {
      auto key = decode_hex(value);
      if (!key || key->size() != 32) return usage();
      std::copy(key->begin(), key->end(), config.signing_key.begin());
      have_key = true;
    } else if (flag == "--fault") {
      auto fault = testbed::parse_fault(value);
      if (!fault) return usage();
      config.fault = *fault;
    } else if (flag == "--port-file") {
      port_file = value;
    } else {
      return usage();
    }
  }
  if (!have_key || argc % 2 == 0) return usage();

  asio::io_context io;
  auto node = testbed::TcpNode::start(io.get_executor(), config);
  if (!node) {
    std::fprintf(stderr, "quenvex-testnode: %s\n", node.error().c_str());
    return 1;
  }
  const auto ep = (*node)->endpoint();
  const std::string where = ep.address().to_string() + ":" + std::to_string(ep.port());
  if (!port_file.empty()) std::ofstream(port_file) << where << "\n";
  std::printf("quenvex-testnode listening on %s (fault %s)\n", where.c_str(),
              std::string(testbed::fault_name(config.fault)).c_str());
  std::fflush(stdout);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const std::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}
