#pragma once
// The client side's owner of one QUIC connection: its socket, its engine
// and the two background tasks (reading datagrams, firing ngtcp2's timers).
// Everything runs on the executor of the coroutine that made it.
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "runtime/environment.h"
#include "transport/quic/client_config.h"
#include "transport/quic/quic_engine.h"
#include "transport/quic/quic_error.h"
#include "transport/quic/udp_socket.h"

namespace quenvex::transport::quic {

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  ConnectionCore(const asio::any_io_executor& ex, runtime::Environment env,
                 std::unique_ptr<UdpSocket> socket, UdpSocket::Endpoint remote);
  ~ConnectionCore();

  // Creates the TLS session and the ngtcp2 client; a refusal of either is
  // the Connect kind with its text.
  QuicResult<void> start_client(const QuicClientConfig& config, const std::string& server_name);
  // Starts the background tasks and sends the first flight.
  void run();

  // A handle whose last copy shuts the connection down.
  std::shared_ptr<void> make_hold();

  QuicEngine& engine() { return engine_; }
  UdpSocket& socket() { return *socket_; }
  // Produces and sends whatever the engine has; call after every change.
  void flush();
  // The last handle is gone: close with no error and stop.
  void shutdown();

 private:
  asio::awaitable<void> read_loop(std::shared_ptr<ConnectionCore> self);
  asio::awaitable<void> timer_loop(std::shared_ptr<ConnectionCore> self);
  asio::awaitable<void> resume_when_writable(std::shared_ptr<ConnectionCore> self);
  void rearm_if_earlier();
  void stop();

  asio::any_io_executor executor_;
  runtime::Environment env_;
  std::unique_ptr<UdpSocket> socket_;
  UdpSocket::Endpoint remote_;
  QuicEngine engine_;
  std::vector<std::uint8_t> out_;
  std::size_t pending_bytes_ = 0;
  std::size_t pending_segment_ = 0;
  bool send_blocked_ = false;
  bool running_ = false;
  bool stopped_ = false;
  runtime::Instant armed_ = runtime::Instant::max();
  asio::steady_timer timer_;
};

}  // namespace quenvex::transport::quic
