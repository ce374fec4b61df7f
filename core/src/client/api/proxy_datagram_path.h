#pragma once
// The QUIC engine's datagram path over a ProxyQuicSocket: the API client's
// QUIC connection runs inside a VLESS UDP tunnel with the same driver the
// carrier uses over a real socket. The socket is shared so the caller can
// wait for the last datagrams to leave after the connection has let go.
#include <memory>

#include "client/api/proxy_quic_socket.h"
#include "runtime/signal.h"
#include "transport/quic/datagram_path.h"

namespace quenvex::client::api {

class ProxyDatagramPath final : public transport::quic::DatagramPath {
 public:
  static constexpr std::size_t kMaxDatagram = 65535;

  ProxyDatagramPath(const asio::any_io_executor& ex, std::shared_ptr<ProxyQuicSocket> socket);

  Endpoint local_endpoint() const override { return socket_->local_addr(); }
  // Ends the waits; the socket lives on while its other owners hold it.
  void close() override;
  // One try_send per datagram. would_block when the first finds the tunnel
  // busy; once some went, the rest of a busy batch is dropped (QUIC resends).
  std::error_code send_batch(const Endpoint& to, ByteView data, std::size_t segment) override;
  // Every datagram comes from the socket's peer address.
  std::size_t drain(const DatagramHandler& handler) override;
  asio::awaitable<std::error_code> wait_readable() override;
  // The socket queues without waiting: always ready.
  asio::awaitable<std::error_code> wait_writable() override;

 private:
  std::shared_ptr<ProxyQuicSocket> socket_;
  runtime::Signal closing_;
  bool closed_ = false;
};

}  // namespace quenvex::client::api
