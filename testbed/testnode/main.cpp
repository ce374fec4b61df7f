// quenvex-testnode: the whole test node as a program. Serves both carriers
// on one loopback address and port — QUIC on UDP, the decoy handshake and
// HTTP/2 on TCP — with the VLESS relay behind both, or an echo of every
// stream when no user id is given.
//
//   quenvex-testnode --listen 127.0.0.2:0 --key HEX64 [--user HEX32] [--addon BYTE]
//                    [--relay-fault NAME] [--remap HOST:PORT=IP:PORT ...]
//                    [--fault NAME] [--quic-fault NAME] [--port-file PATH]
//
// Port 0 lets the QUIC node pick a port P whose P-1 is free (clients bind
// below the node's port), then the TCP node takes the same P.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include "client/client/socket_addr.h"
#include "client/client/user_id.h"
#include "crypto/bytes.h"
#include "node/h2_relay_handler.h"
#include "node/loopback.h"
#include "node/quic_node.h"
#include "node/tcp_node.h"
#include "node/vless_relay.h"
#include "node/whole_file.h"

namespace {

using namespace quenvex;

// Also read in reverse by name_of to print the chosen fault.
const std::map<std::string_view, testbed::QuicFault> kQuicFaults = {
    {"none", testbed::QuicFault::None},
    {"ecdsa", testbed::QuicFault::EcdsaCertificate},
    {"wrong-key", testbed::QuicFault::WrongKey},
    {"expired", testbed::QuicFault::ExpiredCertificate},
    {"reject-token", testbed::QuicFault::RejectToken},
    {"no-answer", testbed::QuicFault::NoAnswer},
};

const std::map<std::string_view, testbed::RelayFault> kRelayFaults = {
    {"none", testbed::RelayFault::None},
    {"reply-late", testbed::RelayFault::ReplyLate},
    {"close-before-reply", testbed::RelayFault::CloseBeforeReply},
    {"header-with-payload", testbed::RelayFault::HeaderWithPayload},
    {"short-first-chunk", testbed::RelayFault::ShortFirstChunk},
};

int usage() {
  std::fputs(
      "usage: quenvex-testnode --listen ADDR:PORT --key HEX64 [--user HEX32] [--addon BYTE]\n"
      "                        [--relay-fault NAME] [--remap HOST:PORT=IP:PORT]...\n"
      "                        [--fault NAME] [--quic-fault NAME] [--port-file PATH]\n"
      "without --user every stream of both carriers echoes; with it, the VLESS relay serves them\n"
      "relay faults: none reply-late close-before-reply header-with-payload short-first-chunk\n"
      "faults (TCP): none bad-ske-tag short-ske server-hello-0302 malformed-certificate alert-record\n"
      "              wrong-finished close-after-client-hello silent goaway goaway-refusing abrupt-close\n"
      "quic faults:  none ecdsa wrong-key expired reject-token no-answer\n",
      stderr);
  return 2;
}

// relay exists only once --user is given. main copies addon, relay_fault and remap into it after
// parsing.
struct Options {
  client::SocketAddr listen{asio::ip::make_address("127.0.0.1"), 0};
  std::array<std::uint8_t, 32> key{};
  bool have_key = false;
  testbed::NodeFault tcp_fault = testbed::NodeFault::None;
  testbed::QuicFault quic_fault = testbed::QuicFault::None;
  std::optional<testbed::RelayConfig> relay;  // set by --user
  std::optional<std::uint8_t> addon;
  testbed::RelayFault relay_fault = testbed::RelayFault::None;
  std::map<testbed::RelayTarget, asio::ip::udp::endpoint> remap;
  std::string port_file;
};

// "01", "0x10", "7f": one byte in hex.
std::optional<std::uint8_t> parse_byte(std::string_view text) {
  // A single digit is padded, so "7" becomes "07" and gives 7, and "0x10" gives 16. Anything that
  // does not decode to exactly one byte, such as "100", is rejected.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.size() == 1) return parse_byte("0" + std::string(text));
  auto bytes = decode_hex(text);
  if (!bytes || bytes->size() != 1) return std::nullopt;
  return (*bytes)[0];
}

// HOST:PORT=IP:PORT. HOST is what the client names (a name, an IPv4
// address or an IPv6 address, bracketed or not); IP must be loopback.
bool add_remap(std::string_view text, Options& options) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view from = text.substr(0, eq);
  const auto colon = from.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string host(from.substr(0, colon));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The port is validated by parsing it after a fixed IPv4 address, so the host text plays no part
  // in that check.
  const auto port = client::SocketAddr::parse("127.0.0.1" + std::string(from.substr(colon)));
  const auto to = client::SocketAddr::parse(text.substr(eq + 1));
  if (!port || port->port == 0 || !to || to->port == 0 || !testbed::is_loopback(to->ip)) return false;
  options.remap[{host, port->port}] = to->udp();
  return true;
}

// Returns false for an unknown flag or a bad value, and main turns that into the usage message. A
// later flag overrides an earlier one; emplace rebuilds relay each time, so the last --user wins.
bool parse_one(std::string_view flag, std::string_view value, Options& o) {
  if (flag == "--listen") {
    auto addr = client::SocketAddr::parse(value);
    if (!addr) return false;
    o.listen = *addr;
  } else if (flag == "--key") {
    auto key = decode_hex(value);
    if (!key || key->size() != 32) return false;
    std::copy(key->begin(), key->end(), o.key.begin());
    o.have_key = true;
  } else if (flag == "--user") {
    auto user = client::parse_uuid_hex(value);
    if (!user) return false;
    o.relay.emplace().user_id = *user;
  } else if (flag == "--addon") {
    o.addon = parse_byte(value);
    if (!o.addon) return false;
  } else if (flag == "--relay-fault") {
    auto it = kRelayFaults.find(value);
    if (it == kRelayFaults.end()) return false;
    o.relay_fault = it->second;
  } else if (flag == "--remap") {
    return add_remap(value, o);
  } else if (flag == "--fault") {
    auto fault = testbed::parse_fault(value);
    if (!fault) return false;
    o.tcp_fault = *fault;
  } else if (flag == "--quic-fault") {
    auto it = kQuicFaults.find(value);
    if (it == kQuicFaults.end()) return false;
    o.quic_fault = it->second;
  } else if (flag == "--port-file") {
    o.port_file = value;
  } else {
    return false;
  }
  return true;
}

// The name a fault table gives `fault`.
template <typename Fault>
std::string name_of(const std::map<std::string_view, Fault>& table, Fault fault) {
  for (const auto& [name, f] : table)
    if (f == fault) return std::string(name);
  // This fallback is used when the value is missing from the table.
  return "none";
}

// Both carriers on one address and port, the relay (if any) shared.
struct Node {
  std::unique_ptr<testbed::QuicNode> quic;
  std::unique_ptr<testbed::TcpNode> tcp;
};

// QUIC starts first so that, with port 0, it chooses P, and TCP then binds the same P. A QUIC
// failure returns at once. A TCP failure stops QUIC and retries, up to 20 times with port 0 and
// once with a fixed port.
std::expected<Node, std::string> start_node(asio::io_context& io, const Options& o,
                                            const std::shared_ptr<testbed::Relay>& relay) {
  if (!testbed::is_loopback(o.listen.ip))
    return std::unexpected("not a loopback address: " + o.listen.ip.to_string());
  // With port 0 another program may hold the TCP side of the port QUIC
  // picked; pick again then.
  const int attempts = o.listen.port == 0 ? 20 : 1;
  std::string last_error;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    Node node;
    testbed::QuicNodeConfig quic;
    quic.address = o.listen.ip;
    quic.port = o.listen.port;
    quic.server_key = o.key;
    quic.fault = o.quic_fault;
    // Without a relay both carriers echo, and TCP keeps its default handler because none is set.
    quic.service = relay ? testbed::QuicNodeService::Relay : testbed::QuicNodeService::Echo;
    quic.relay = relay;
    node.quic = std::make_unique<testbed::QuicNode>(quic);
    if (auto ec = node.quic->start()) return std::unexpected("QUIC: " + ec.message());

    testbed::TcpNodeConfig tcp;
    tcp.listen = {o.listen.ip, node.quic->port()};
    tcp.signing_key = o.key;
    tcp.fault = o.tcp_fault;
    if (relay) tcp.handler = std::make_shared<testbed::H2RelayHandler>(io.get_executor(), relay);
    auto started = testbed::TcpNode::start(io.get_executor(), std::move(tcp));
    if (started) {
      node.tcp = std::move(*started);
      return node;
    }
    last_error = "TCP: " + started.error();
    // QUIC is stopped so that its port is released before the next attempt picks again.
    node.quic->stop();
  }
  return std::unexpected(last_error);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // An even argc means a flag has been left without its value.
  if (argc % 2 == 0) return usage();
  for (int i = 1; i + 1 < argc; i += 2)
    if (!parse_one(argv[i], argv[i + 1], options)) return usage();
  if (!options.have_key) return usage();
  // These options configure only the relay, so without --user there is nothing to apply them to.
  const bool relay_options =
      options.addon || options.relay_fault != testbed::RelayFault::None || !options.remap.empty();
  if (relay_options && !options.relay) return usage();

  std::shared_ptr<testbed::Relay> relay;
  if (options.relay) {
    options.relay->addon = options.addon;
    options.relay->fault = options.relay_fault;
    options.relay->remap = options.remap;
    relay = std::make_shared<testbed::Relay>(*options.relay);
  }

  asio::io_context io;
  asio::signal_set signals(io, SIGINT, SIGTERM);  // before the QUIC thread starts
  auto node = start_node(io, options, relay);
  if (!node) {
    std::fprintf(stderr, "quenvex-testnode: %s\n", node.error().c_str());
    return 1;
  }
  // The QUIC port is printed because the TCP node listens on the same port.
  const std::string where = client::SocketAddr{options.listen.ip, node->quic->port()}.to_string();
  // The whole-file write means a reader waiting on the port file sees either no file or the full
  // address. If the write fails, both nodes are stopped before exiting with 1.
  if (!options.port_file.empty() && !quenvex::testbed::write_whole_file(options.port_file, where + "\n")) {
    std::fprintf(stderr, "quenvex-testnode: cannot write %s\n", options.port_file.c_str());
    node->tcp->stop();
    node->quic->stop();
    return 1;
  }
  const std::string relay_fault = name_of(kRelayFaults, options.relay_fault);
  const std::string quic_fault = name_of(kQuicFaults, options.quic_fault);
  std::printf("quenvex-testnode listening on %s, QUIC and TCP (fault %s, quic fault %s, %s)\n", where.c_str(),
              std::string(testbed::fault_name(options.tcp_fault)).c_str(), quic_fault.c_str(),
              relay ? ("VLESS relay, relay fault " + relay_fault + ", " +
                       std::to_string(options.remap.size()) + " remapped target(s)")
                          .c_str()
                    : "echo");
  std::fflush(stdout);

  // The first SIGINT or SIGTERM stops io, so io.run returns and both nodes are shut down, TCP
  // first, before the process exits with 0.
  signals.async_wait([&](const std::error_code&, int) { io.stop(); });
  io.run();
  node->tcp->stop();
  node->quic->stop();
  return 0;
}
