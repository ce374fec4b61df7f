#pragma once
// The TCP half of the test node: accepts on a loopback address, runs the
// server role of the decoy handshake and serves HTTP/2 over the record
// stream. Runs on the caller's executor, so a test can drive client and
// node on one io_context.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <asio/ip/tcp.hpp>

#include "node/decoy_fault.h"
#include "node/h2_server.h"
#include "runtime/environment.h"

namespace quenvex::testbed {

struct TcpNodeConfig {
  // Must be a loopback address; port 0 picks a free one.
  asio::ip::tcp::endpoint listen{asio::ip::make_address("127.0.0.1"), 0};
  std::array<std::uint8_t, 32> signing_key{};
  NodeFault fault = NodeFault::None;
  // Shared by every connection; echo when absent.
  std::shared_ptr<H2Handler> handler;
  runtime::Environment env;
};

class TcpNode {
 public:
  static std::expected<std::unique_ptr<TcpNode>, std::string> start(const asio::any_io_executor& ex,
                                                                    TcpNodeConfig config);
  ~TcpNode();

  asio::ip::tcp::endpoint endpoint() const { return endpoint_; }
  std::size_t accepted() const { return state_->accepted; }
  // Stops accepting; connections already served run to their end.
  void stop();

  struct State {
    TcpNodeConfig config;
    asio::ip::tcp::acceptor acceptor;
    std::size_t accepted = 0;
  };

 private:
  explicit TcpNode(std::shared_ptr<State> state, asio::ip::tcp::endpoint ep)
      : state_(std::move(state)), endpoint_(ep) {}
  std::shared_ptr<State> state_;
  asio::ip::tcp::endpoint endpoint_;
};

}  // namespace quenvex::testbed
