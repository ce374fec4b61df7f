#pragma once
// The TCP connection of a carrier. Owns its socket; dropping it closes the
// connection.
#include <asio/ip/tcp.hpp>

#include "transport/connection/transport.h"

namespace quenvex::transport {

class TcpConnection final : public Transport {
 public:
  explicit TcpConnection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  // Opens a socket of the endpoint's family and connects it. No time limit
  // here: callers race it against their own deadline.
  static asio::awaitable<IoResult<std::unique_ptr<TcpConnection>>> connect(asio::ip::tcp::endpoint peer);

  asio::awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  asio::awaitable<IoResult<std::size_t>> write_some(ByteView data) override;
  asio::awaitable<IoResult<void>> shutdown() override;
  void close() override;

  IoResult<void> set_nodelay(bool on);
  IoResult<asio::ip::tcp::endpoint> local_endpoint() const;
  int native_handle() { return socket_.native_handle(); }
  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  asio::ip::tcp::socket socket_;
};

}  // namespace quenvex::transport
