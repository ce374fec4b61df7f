#include "transport/quic/connection_core.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "transport/quic/path_address.h"
#include "transport/quic/receive_stamp.h"
#include "transport/quic/udp_socket.h"

namespace quenvex::transport::quic {

ConnectionCore::ConnectionCore(const asio::any_io_executor& ex, runtime::Environment env,
                               std::unique_ptr<DatagramPath> path, Endpoint remote)
    : executor_(ex),
      env_(std::move(env)),
      path_(std::move(path)),
      remote_(std::move(remote)),
      engine_(env_.clock, env_.random, Role::Client),
      changed_(ex),
      rearm_(ex) {
  engine_.set_change_hook([this] { changed_.notify_all(); });
}

ConnectionCore::~ConnectionCore() = default;

QuicResult<void> ConnectionCore::start_client(const QuicClientConfig& config,
                                              const std::string& server_name) {
  server_name_ = server_name;
  auto tls = config.open_session(server_name_);
  if (!tls) return std::unexpected(tls.error());
  const auto local = path_->local_endpoint();
  if (engine_.start_client(addr_of(local), addr_of(remote_), *tls, config.verifier()) != 0) {
    return std::unexpected(QuicCarrierError::connect(engine_.error_text()));
  }
  return {};
}

std::shared_ptr<const ConnectionLease> ConnectionCore::make_lease() {
  return std::make_shared<const ConnectionLease>(weak_from_this());
}

void ConnectionCore::run() {
  if (running_) return;
  running_ = true;
  out_.resize(UdpSocket::kMaxBatch * engine_.max_packet_size());
  asio::co_spawn(executor_, read_loop(shared_from_this()), asio::detached);
  asio::co_spawn(executor_, timer_loop(shared_from_this()), asio::detached);
  flush();
}

void ConnectionCore::flush() {
  if (stopped_ || !running_) return;
  // A timer of ngtcp2's that is already due by the end of a flush (most
  // often the pacer's, a few microseconds after the last batch) is handled
  // here instead of by a round through the timer loop, which would cost a
  // timer system call and a wake-up per flush. A few rounds at most, so a
  // timer that keeps coming due cannot hold the thread.
  for (int round = 0; round < kDueExpiryRounds && !send_blocked_; ++round) {
    if (round > 0) {
      if (engine_.expiry() > env_.clock->now()) break;
      engine_.handle_expiry();
    }
    send_pending();
  }
  if (engine_.closed() && pending_bytes_ == 0) {
    stop();
  } else {
    rearm_if_earlier();
  }
}

void ConnectionCore::send_pending() {
  while (!send_blocked_) {
    if (pending_bytes_ == 0) {
      const auto batch = engine_.write_batch(out_, UdpSocket::kMaxBatch);
      if (batch.bytes == 0) break;
      pending_bytes_ = batch.bytes;
      pending_segment_ = batch.segment;
    }
    const auto ec = path_->send_batch(remote_, ByteView(out_.data(), pending_bytes_), pending_segment_);
    if (ec == std::errc::operation_would_block) {
      send_blocked_ = true;
      asio::co_spawn(executor_, resume_when_writable(shared_from_this()), asio::detached);
      break;
    }
    // Any other send error loses these packets; QUIC's recovery resends
    // them or the idle timeout ends the connection.
    pending_bytes_ = 0;
  }
}

void ConnectionCore::shutdown() { close(0, {}); }

void ConnectionCore::close(std::uint64_t app_code, std::string_view reason) {
  if (stopped_) return;
  engine_.close_locally(app_code, reason);
  if (running_) {
    send_blocked_ = false;
    pending_bytes_ = 0;
    flush();
  }
  stop();
}

void ConnectionCore::stop() {
  if (stopped_) return;
  stopped_ = true;
  path_->close();
  rearm_.notify();
  changed_.notify_all();
}

void ConnectionCore::rearm_if_earlier() {
  if (engine_.expiry() < armed_) rearm_.notify();
}

asio::awaitable<void> ConnectionCore::read_loop([[maybe_unused]] std::shared_ptr<ConnectionCore> self) {
  while (!stopped_) {
    const auto ec = co_await path_->wait_readable();
    if (ec || stopped_) break;
    ReceiveStamp stamp(*env_.clock);
    path_->drain([&](const Endpoint& from, ByteView datagram) {
      if (from == remote_) engine_.receive(datagram, stamp.next());
    });
    flush();
  }
}

// ngtcp2's timers as one sleep on the environment's clock until the
// engine's expiry, woken early (to sleep again) only when the expiry moves
// earlier; a later expiry just costs one early wake-up.
asio::awaitable<void> ConnectionCore::timer_loop([[maybe_unused]] std::shared_ptr<ConnectionCore> self) {
  using namespace asio::experimental::awaitable_operators;
  while (!stopped_) {
    armed_ = engine_.expiry();
    if (armed_ == runtime::Instant::max()) {
      co_await rearm_.wait();
      continue;
    }
    const auto woke = co_await (env_.clock->sleep_until(armed_) || rearm_.wait());
    if (stopped_) break;
    if (woke.index() == 0) {
      engine_.handle_expiry();
      flush();
    }
  }
  armed_ = runtime::Instant::max();
}

asio::awaitable<void> ConnectionCore::resume_when_writable(
    [[maybe_unused]] std::shared_ptr<ConnectionCore> self) {
  const auto ec = co_await path_->wait_writable();
  send_blocked_ = false;
  if (!ec) flush();
}

}  // namespace quenvex::transport::quic
