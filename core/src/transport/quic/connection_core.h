#pragma once
// The client side's driver of one QUIC connection: its datagram path, its
// engine and the two background tasks (reading datagrams, firing ngtcp2's
// timers on the environment's clock). Everything runs on the executor of
// the coroutine that made it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "runtime/environment.h"
#include "runtime/signal.h"
#include "transport/quic/change_waiters.h"
#include "transport/quic/client_config.h"
#include "transport/quic/datagram_path.h"
#include "transport/quic/quic_engine.h"
#include "transport/quic/quic_error.h"

namespace quenvex::transport::quic {

class ConnectionLease;

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  using Endpoint = DatagramPath::Endpoint;

  ConnectionCore(const asio::any_io_executor& ex, runtime::Environment env,
                 std::unique_ptr<DatagramPath> path, Endpoint remote);
  ~ConnectionCore();

  // Creates the TLS session and the ngtcp2 client; a refusal of either is
  // the Connect kind with its text.
  QuicResult<void> start_client(const QuicClientConfig& config, const std::string& server_name);
  // Starts the background tasks and sends the first flight.
  void run();

  // A lease whose last copy shuts the connection down.
  std::shared_ptr<const ConnectionLease> make_lease();

  QuicEngine& engine() { return engine_; }
  const DatagramPath& path() const { return *path_; }
  // Completes after the engine's next change (or the connection's stop).
  asio::awaitable<void> wait_change() { return changed_.wait(); }
  // Produces and sends whatever the engine has; call after every change.
  void flush();
  // The last lease is gone: close with no error and stop.
  void shutdown();
  // Closes with an application error and reason now, sends the close and stops.
  void close(std::uint64_t app_code, std::string_view reason);

 private:
  asio::awaitable<void> read_loop(std::shared_ptr<ConnectionCore> self);
  asio::awaitable<void> timer_loop(std::shared_ptr<ConnectionCore> self);
  asio::awaitable<void> resume_when_writable(std::shared_ptr<ConnectionCore> self);
  // Writes and sends packets until the engine has none or the path blocks.
  void send_pending();
  void rearm_if_earlier();
  static constexpr int kDueExpiryRounds = 4;
  void stop();

  asio::any_io_executor executor_;
  runtime::Environment env_;
  std::unique_ptr<DatagramPath> path_;
  Endpoint remote_;
  // Outlives the engine's TLS session, which may point into it.
  std::string server_name_;
  QuicEngine engine_;
  ChangeWaiters changed_;
  std::vector<std::uint8_t> out_;
  std::size_t pending_bytes_ = 0;
  std::size_t pending_segment_ = 0;
  bool send_blocked_ = false;
  bool running_ = false;
  bool stopped_ = false;
  runtime::Instant armed_ = runtime::Instant::max();
  runtime::Signal rearm_;
};

// Keeps a connection open; the last copy's end closes it (with no error).
class ConnectionLease {
 public:
  explicit ConnectionLease(std::weak_ptr<ConnectionCore> core) : core_(std::move(core)) {}
  ~ConnectionLease() {
    if (auto core = core_.lock()) core->shutdown();
  }
  ConnectionLease(const ConnectionLease&) = delete;
  ConnectionLease& operator=(const ConnectionLease&) = delete;

 private:
  std::weak_ptr<ConnectionCore> core_;
};

}  // namespace quenvex::transport::quic
