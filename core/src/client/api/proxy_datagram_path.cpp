/*
 * Adapts ProxyQuicSocket to the QUIC engine's DatagramPath. send_batch cuts a buffer into
 * datagrams of `segment` bytes and queues each with try_send. drain passes every waiting datagram
 * to the handler, and wait_readable races the socket's readiness against closing_. After close(),
 * sends fail, drain stops and both waits return operation_canceled.
 */
#include "client/api/proxy_datagram_path.h"

#include <algorithm>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

namespace quenvex::client::api {

ProxyDatagramPath::ProxyDatagramPath(const asio::any_io_executor& ex, std::shared_ptr<ProxyQuicSocket> socket)
    : socket_(std::move(socket)), closing_(ex) {}

void ProxyDatagramPath::close() {
  closed_ = true;
  closing_.notify();
}

std::error_code ProxyDatagramPath::send_batch(const Endpoint& /*to*/, ByteView data, std::size_t segment) {
  if (closed_) return std::make_error_code(std::errc::bad_file_descriptor);
  // Segment 0 sends the whole buffer as one datagram. For example, 3000 bytes with segment 1200 go
  // as 1200, 1200 and 600, and empty data sends nothing.
  if (segment == 0) segment = data.size();
  bool any_sent = false;
  for (std::size_t at = 0; at < data.size(); at += segment) {
    const auto sent = socket_->try_send(data.subspan(at, std::min(segment, data.size() - at)));
    if (sent) {
      any_sent = true;
      continue;
    }
    // If the first datagram finds the queue full, would_block makes the engine retry; after a
    // partial batch the call reports success.
    if (sent.error().kind() == transport::IoErrorKind::WouldBlock) {
      return any_sent ? std::error_code() : std::make_error_code(std::errc::operation_would_block);
    }
    return std::make_error_code(std::errc::broken_pipe);
  }
  return {};
}

std::size_t ProxyDatagramPath::drain(const DatagramHandler& handler) {
  // One buffer is reused for every datagram; try_recv cuts anything longer to kMaxDatagram.
  std::vector<std::uint8_t> buf(kMaxDatagram);
  std::size_t count = 0;
  while (!closed_) {
    const auto n = socket_->try_recv(buf);
    if (!n) break;
    ++count;
    handler(socket_->peer_addr(), ByteView(buf.data(), *n));
  }
  return count;
}

asio::awaitable<std::error_code> ProxyDatagramPath::wait_readable() {
  using namespace asio::experimental::awaitable_operators;
  if (closed_) co_return std::make_error_code(std::errc::operation_canceled);
  auto socket = socket_;  // the path may go while this waits
  auto readable = socket->wait_readable();
  auto closing = closing_.wait();
  co_await (std::move(readable) || std::move(closing));
  // closed_ is checked again after waking, because closing_ ends the race just as readiness does.
  if (closed_) co_return std::make_error_code(std::errc::operation_canceled);
  co_return std::error_code();
}

asio::awaitable<std::error_code> ProxyDatagramPath::wait_writable() {
  if (closed_) co_return std::make_error_code(std::errc::operation_canceled);
  co_return std::error_code();
}

}  // namespace quenvex::client::api
