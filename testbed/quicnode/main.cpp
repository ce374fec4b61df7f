// quenvex-quicnode: the testbed node's QUIC side as a program.
//   quenvex-quicnode --key HEX64 [--address 127.0.0.1] [--port N]
//                    [--fault none|ecdsa|wrong-key|expired|reject-token|no-answer]
//                    [--port-file PATH]
// Prints "port=N" once listening (and writes N to the port file), then
// serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "node/quic_node.h"

namespace {

// Maps the text given to --fault to a QuicFault; a name not in the table leads to the usage
// message.
const std::map<std::string_view, quenvex::testbed::QuicFault> kFaults = {
    {"none", quenvex::testbed::QuicFault::None},
    {"ecdsa", quenvex::testbed::QuicFault::EcdsaCertificate},
    {"wrong-key", quenvex::testbed::QuicFault::WrongKey},
    {"expired", quenvex::testbed::QuicFault::ExpiredCertificate},
    {"reject-token", quenvex::testbed::QuicFault::RejectToken},
    {"no-answer", quenvex::testbed::QuicFault::NoAnswer},
};

int usage() {
  std::fputs("usage: quenvex-quicnode --key HEX64 [--address A] [--port N] [--fault F] "
             "[--port-file PATH]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  quenvex::testbed::QuicNodeConfig config;
  std::string port_file;
  bool have_key = false;
  // Flags are read in flag/value pairs. A trailing flag with no value ends the loop and is
  // rejected by the argc check after it.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    try {
      if (flag == "--key") {
        auto key = quenvex::decode_hex(value);
        // The key must decode to exactly 32 bytes, that is 64 hex digits.
        if (!key || key->size() != 32) return usage();
        std::copy(key->begin(), key->end(), config.server_key.begin());
        have_key = true;
      } else if (flag == "--address") {
        config.address = asio::ip::make_address(value);
      } else if (flag == "--port") {
        config.port = static_cast<std::uint16_t>(std::stoul(value));
      } else if (flag == "--fault") {
        auto it = kFaults.find(value);
        if (it == kFaults.end()) return usage();
        config.fault = it->second;
      } else if (flag == "--port-file") {
        port_file = value;
      } else {
        return usage();
      }
    } catch (const std::exception&) {
      // std::stoul and make_address throw on bad text, and that exception becomes a usage error.
      return usage();
    }
  }
  if (!have_key || argc % 2 == 0) return usage();

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocking these signals before the node starts keeps them pending until sigwait below collects
  // them, instead of having them handled asynchronously on either thread.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the node's thread inherits the mask

  quenvex::testbed::QuicNode node(config);
  if (auto ec = node.start()) {
    std::fprintf(stderr, "quenvex-quicnode: cannot listen: %s\n", ec.message().c_str());
    return 1;
  }
  if (!port_file.empty()) std::ofstream(port_file) << node.port() << '\n';
  std::printf("port=%u\n", node.port());
  std::fflush(stdout);

  int received = 0;
  // Blocks until SIGINT or SIGTERM is pending, then stops the node and exits with 0.
  sigwait(&signals, &received);
  node.stop();
  return 0;
}
