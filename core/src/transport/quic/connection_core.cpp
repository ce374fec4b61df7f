#include "transport/quic/connection_core.h"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace quenvex::transport::quic {

namespace {

int verify_server(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  try {
    return static_cast<QuicEngine*>(ref->user_data)->verify_peer(session);
  } catch (...) {
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
}

ngtcp2_addr addr_of(const UdpSocket::Endpoint& ep) {
  return ngtcp2_addr{const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(ep.data())),
                     static_cast<ngtcp2_socklen>(ep.size())};
}

}  // namespace

ConnectionCore::ConnectionCore(const asio::any_io_executor& ex, runtime::Environment env,
                               std::unique_ptr<UdpSocket> socket, UdpSocket::Endpoint remote)
    : executor_(ex),
      env_(std::move(env)),
      socket_(std::move(socket)),
      remote_(std::move(remote)),
      engine_(ex, env_.clock, env_.random, Role::Client),
      timer_(ex, runtime::Instant::max()) {}

ConnectionCore::~ConnectionCore() = default;

QuicResult<void> ConnectionCore::start_client(const QuicClientConfig& config,
                                              const std::string& server_name) {
  gnutls_session_t tls = nullptr;
  if (int rv = gnutls_init(&tls, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA); rv < 0) {
    return std::unexpected(QuicCarrierError::connect(gnutls_strerror(rv)));
  }
  auto refuse = [&](int rv) {
    gnutls_deinit(tls);
    return std::unexpected(QuicCarrierError::connect(gnutls_strerror(rv)));
  };
  if (int rv = config.apply(tls); rv < 0) return refuse(rv);
  if (ngtcp2_crypto_gnutls_configure_client_session(tls) != 0) {
    return refuse(GNUTLS_E_INTERNAL_ERROR);
  }
  gnutls_session_set_ptr(tls, engine_.conn_ref());
  gnutls_session_set_verify_function(tls, verify_server);
  if (int rv = gnutls_server_name_set(tls, GNUTLS_NAME_DNS, server_name.data(), server_name.size());
      rv < 0) {
    return refuse(rv);
  }
  engine_.set_verifier(config.verifier());
  const auto local = socket_->local_endpoint();
  if (engine_.start_client(addr_of(local), addr_of(remote_), tls) != 0) {
    return std::unexpected(QuicCarrierError::connect(engine_.error_text()));
  }
  return {};
}

std::shared_ptr<void> ConnectionCore::make_hold() {
  std::weak_ptr<ConnectionCore> weak = weak_from_this();
  return std::shared_ptr<void>(new int(0), [weak](void* p) {
    delete static_cast<int*>(p);
    if (auto core = weak.lock()) core->shutdown();
  });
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
  while (!send_blocked_) {
    if (pending_bytes_ == 0) {
      const auto batch = engine_.write_batch(out_, UdpSocket::kMaxBatch);
      if (batch.bytes == 0) break;
      pending_bytes_ = batch.bytes;
      pending_segment_ = batch.segment;
    }
    const auto ec = socket_->send_batch(remote_, ByteView(out_.data(), pending_bytes_),
                                        pending_segment_);
    if (ec == std::errc::operation_would_block) {
      send_blocked_ = true;
      asio::co_spawn(executor_, resume_when_writable(shared_from_this()), asio::detached);
      break;
    }
    // Any other send error loses these packets; QUIC's recovery resends
    // them or the idle timeout ends the connection.
    pending_bytes_ = 0;
  }
  if (engine_.closed() && pending_bytes_ == 0) {
    stop();
  } else {
    rearm_if_earlier();
  }
}

void ConnectionCore::shutdown() {
  if (stopped_) return;
  engine_.close_locally();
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
  socket_->close();
  timer_.cancel();
  engine_.notify();
}

void ConnectionCore::rearm_if_earlier() {
  if (engine_.expiry() < armed_) timer_.cancel();
}

asio::awaitable<void> ConnectionCore::read_loop([[maybe_unused]] std::shared_ptr<ConnectionCore> self) {
  while (!stopped_) {
    const auto ec = co_await socket_->wait_readable();
    if (ec || stopped_) break;
    socket_->drain([this](const UdpSocket::Endpoint& from, ByteView datagram) {
      if (from == remote_) engine_.receive(datagram);
    });
    flush();
  }
}

// ngtcp2's timers on one steady timer, armed at the engine's expiry and
// cancelled (to be armed again) only when the expiry moves earlier; a later
// expiry just costs one early wake-up. The engine's instants are those of
// the environment's clock, which is the steady clock for real connections.
asio::awaitable<void> ConnectionCore::timer_loop([[maybe_unused]] std::shared_ptr<ConnectionCore> self) {
  while (!stopped_) {
    armed_ = engine_.expiry();
    timer_.expires_at(armed_);
    std::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (stopped_) break;
    if (!ec) {
      engine_.handle_expiry();
      flush();
    }
  }
  armed_ = runtime::Instant::max();
}

asio::awaitable<void> ConnectionCore::resume_when_writable([[maybe_unused]] std::shared_ptr<ConnectionCore> self) {
  const auto ec = co_await socket_->wait_writable();
  send_blocked_ = false;
  if (!ec) flush();
}

}  // namespace quenvex::transport::quic
