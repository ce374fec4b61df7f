/*
 * Wraps an asio TCP socket as a Transport and reports failures as an IoError in the result rather
 * than throwing. connect() opens and connects a fresh socket, reads and writes pass one async
 * operation each, and shutdown, close and the option calls act on the socket directly.
 */
#include "transport/connection/tcp_connection.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quenvex::transport {

namespace {
// The completion token returns the error code as a tuple element, so a failed operation does not
// throw.
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
}

asio::awaitable<IoResult<std::unique_ptr<TcpConnection>>> TcpConnection::connect(
    asio::ip::tcp::endpoint peer) {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  asio::error_code ec;
  // Opening with the peer's protocol reports an open failure before any connect is tried.
  socket.open(peer.protocol(), ec);
  if (ec) co_return std::unexpected(IoError::from(ec));
  auto [connect_ec] = co_await socket.async_connect(peer, kAsTuple);
  if (connect_ec) co_return std::unexpected(IoError::from(connect_ec));
  co_return std::make_unique<TcpConnection>(std::move(socket));
}

asio::awaitable<IoResult<std::size_t>> TcpConnection::read_some(std::span<std::uint8_t> buf) {
  // An empty buffer returns 0 at once. End of stream is also returned as 0 rather than as an
  // error, and read_exact turns that into UnexpectedEof.
  if (buf.empty()) co_return 0;
  auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buf.data(), buf.size()), kAsTuple);
  if (ec == asio::error::eof) co_return 0;
  if (ec) co_return std::unexpected(IoError::from(ec));
  co_return n;
}

asio::awaitable<IoResult<std::size_t>> TcpConnection::write_some(ByteView data) {
  if (data.empty()) co_return 0;
  auto [ec, n] = co_await socket_.async_write_some(asio::buffer(data.data(), data.size()), kAsTuple);
  if (ec) co_return std::unexpected(IoError::from(ec));
  co_return n;
}

asio::awaitable<IoResult<void>> TcpConnection::shutdown() {
  asio::error_code ec;
  // Only the sending side is shut: the peer sees end of stream while reads here can continue.
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec) co_return std::unexpected(IoError::from(ec));
  co_return IoResult<void>{};
}

void TcpConnection::close() {
  // Errors from close are dropped.
  asio::error_code ignored;
  socket_.close(ignored);
}

IoResult<void> TcpConnection::set_nodelay(bool on) {
  asio::error_code ec;
  socket_.set_option(asio::ip::tcp::no_delay(on), ec);
  if (ec) return std::unexpected(IoError::from(ec));
  return {};
}

IoResult<asio::ip::tcp::endpoint> TcpConnection::local_endpoint() const {
  asio::error_code ec;
  auto ep = socket_.local_endpoint(ec);
  if (ec) return std::unexpected(IoError::from(ec));
  return ep;
}

}  // namespace quenvex::transport
