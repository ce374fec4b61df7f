#pragma once
// The testbed node's QUIC side: an ngtcp2 server on a loopback address that
// stands in for a proxy server. It shows the derived Ed25519 certificate,
// checks the server-name token and the client's source-port rule, records
// prefaces and ClientHellos, and echoes every bidirectional stream. Faults
// are switched per node. It runs on its own thread, like a separate process.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/ip/udp.hpp>

#include "crypto/bytes.h"
#include "node/quic_node_tls.h"
#include "node/vless_relay.h"

namespace quenvex::testbed {

// What the node does with each client-opened bidirectional stream.
enum class QuicNodeService {
  Echo,   // sends every byte back
  Bench,  // the throughput benchmark's exchange (quic_bench_stream.h)
  Relay,  // a VLESS tunnel through `QuicNodeConfig::relay`
};

struct QuicNodeConfig {
  asio::ip::address address = asio::ip::make_address("127.0.0.1");
  std::uint16_t port = 0;  // 0: a free port whose next lower port is free too
  std::array<std::uint8_t, 32> server_key{};
  QuicFault fault = QuicFault::None;
  QuicNodeService service = QuicNodeService::Echo;
  std::shared_ptr<Relay> relay;  // Relay service only
};

struct QuicNodeRecord {
  struct Preface {
    asio::ip::udp::endpoint from;
    Bytes bytes;
  };
  struct Hello {
    asio::ip::udp::endpoint from;
    ClientHelloOffer offer;
    bool token_accepted = false;
  };
  std::vector<Preface> prefaces;
  std::vector<Hello> hellos;
  std::vector<asio::ip::udp::endpoint> port_rule_refusals;
  std::size_t handshakes = 0;
  std::vector<std::string> closes;  // how each connection ended
  std::uint64_t bytes_echoed = 0;
};

class QuicNode {
 public:
  explicit QuicNode(QuicNodeConfig config);
  ~QuicNode();
  QuicNode(const QuicNode&) = delete;
  QuicNode& operator=(const QuicNode&) = delete;

  // Binds and starts serving on the node's thread.
  std::error_code start();
  void stop();
  std::uint16_t port() const { return port_; }
  asio::ip::udp::endpoint endpoint() const { return {config_.address, port_}; }
  QuicNodeRecord record() const;
  // Closes every open connection with application error 0, as a server
  // going away does.
  void close_connections();

  struct Impl;

 private:
  QuicNodeConfig config_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace quenvex::testbed
