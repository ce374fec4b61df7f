#pragma once
// One way to a target for the benchmark: a VLESS tunnel over one of the
// carriers, or a plain loopback TCP connection to compare with.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include "client/client/open_tunnel.h"
#include "crypto/bytes.h"

namespace quenvex::bench {

enum class Route { RawTcp, Quic, Http2 };

const char* route_name(Route route);

class Pipe {
 public:
  virtual ~Pipe() = default;
  // All of `data`, or false.
  virtual asio::awaitable<bool> send(ByteView data) = 0;
  // Bytes placed in `dest`; 0 at the end or on an error.
  virtual asio::awaitable<std::size_t> recv(std::span<std::uint8_t> dest) = 0;
};

struct NodeSetup {
  std::string node;       // ADDR:PORT, both carriers
  std::string key_hex;    // the node's signing key
  std::string user_hex;   // the VLESS user id it accepts
  std::string target_ip;  // where the echo target listens
};

// A configuration with its own selector (and so its own pool) for `route`;
// nullptr for RawTcp.
std::unique_ptr<client::TunnelConfig> make_config(const NodeSetup& setup, Route route);

// Drops the pooled connections of `config` (before it goes away).
void drop_pool(client::TunnelConfig& config);

// Opens a pipe to target_ip:port; on failure nullptr and `error` says why.
// `config` is unused for RawTcp and must outlive the pipe otherwise.
asio::awaitable<std::unique_ptr<Pipe>> open_pipe(Route route, const client::TunnelConfig* config,
                                                 const NodeSetup* setup, std::uint16_t port,
                                                 client::VlessCommand command, std::string* error);

}  // namespace quenvex::bench
