#include "client/api/proxy_quic_socket.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "runtime/signal.h"

namespace quenvex::client::api {

// Shared by the socket and the two relay coroutines, so the tunnel lives
// until both have ended. Everything runs on one executor: no locks.
struct ProxyQuicRelay {
  ProxyQuicRelay(const asio::any_io_executor& ex, VlessStream t)
      : tunnel(std::move(t)), outbound_ready(ex), inbox_ready(ex), drained(ex) {}

  VlessStream tunnel;
  std::deque<Bytes> outbound;
  std::deque<Bytes> inbox;
  runtime::Signal outbound_ready;
  runtime::Signal inbox_ready;
  runtime::Signal drained;  // the outbound queue ran empty, or the relay ended
  asio::cancellation_signal stop_reading;
  // While the reader's frame exists; its handler in stop_reading dies with it.
  bool reading = true;
  bool ended = false;

  void cancel_reading() {
    if (reading) stop_reading.emit(asio::cancellation_type::terminal);
  }
  bool sending = false;

  void end() {
    ended = true;
    outbound.clear();
    outbound_ready.notify();
    drained.notify();
  }
};

namespace {

// Tunnel reads into the inbox until the tunnel ends or fails, or the socket
// goes (a cancelled read throws).
asio::awaitable<void> read_tunnel(std::shared_ptr<ProxyQuicRelay> relay) {
  // Also runs when the io_context destroys the suspended frame: nobody may
  // signal the frame's cancellation handler after that.
  struct ReadingMark {
    ProxyQuicRelay& relay;
    ~ReadingMark() {
      relay.reading = false;
      relay.stop_reading.slot().clear();
    }
  } mark{*relay};
  try {
    std::array<std::uint8_t, ProxyQuicSocket::kReadBufferBytes> buf{};
    while (!relay->ended) {
      auto n = co_await relay->tunnel.recv(buf);
      if (!n || *n == 0) break;
      relay->inbox.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
      relay->inbox_ready.notify();
    }
  } catch (const std::exception&) {
  }
  relay->end();
}

// Queued datagrams into the tunnel, one write each.
asio::awaitable<void> write_tunnel(std::shared_ptr<ProxyQuicRelay> relay) {
  for (;;) {
    while (relay->outbound.empty() && !relay->ended) co_await relay->outbound_ready.wait();
    if (relay->ended) co_return;
    const Bytes datagram = std::move(relay->outbound.front());
    relay->outbound.pop_front();
    relay->sending = true;
    auto sent = co_await relay->tunnel.send(datagram);
    relay->sending = false;
    if (relay->outbound.empty()) relay->drained.notify();
    if (!sent) {
      relay->end();
      relay->cancel_reading();
      co_return;
    }
  }
}

asio::ip::udp::endpoint unspecified_like(const asio::ip::udp::endpoint& peer) {
  if (peer.address().is_v6()) return {asio::ip::address_v6::any(), 0};
  return {asio::ip::address_v4::any(), 0};
}

}  // namespace

ProxyQuicSocket::ProxyQuicSocket(const asio::any_io_executor& ex, VlessStream tunnel,
                                 asio::ip::udp::endpoint peer)
    : relay_(std::make_shared<ProxyQuicRelay>(ex, std::move(tunnel))),
      local_(unspecified_like(peer)),
      peer_(peer) {
  asio::co_spawn(ex, read_tunnel(relay_),
                 asio::bind_cancellation_slot(relay_->stop_reading.slot(), asio::detached));
  asio::co_spawn(ex, write_tunnel(relay_), asio::detached);
}

ProxyQuicSocket::~ProxyQuicSocket() {
  relay_->end();
  relay_->cancel_reading();
}

std::expected<void, transport::IoError> ProxyQuicSocket::try_send(ByteView datagram) {
  using transport::IoError;
  using transport::IoErrorKind;
  if (relay_->ended) return std::unexpected(IoError(IoErrorKind::BrokenPipe, "proxy UDP tunnel is closed"));
  if (relay_->outbound.size() >= kOutboundCapacity)
    return std::unexpected(IoError(IoErrorKind::WouldBlock, "proxy UDP tunnel is busy"));
  relay_->outbound.emplace_back(datagram.begin(), datagram.end());
  relay_->outbound_ready.notify();
  return {};
}

std::optional<std::size_t> ProxyQuicSocket::try_recv(std::span<std::uint8_t> out) {
  if (relay_->inbox.empty()) return std::nullopt;
  const Bytes datagram = std::move(relay_->inbox.front());
  relay_->inbox.pop_front();
  const std::size_t n = std::min(out.size(), datagram.size());  // the rest is lost, as with a real socket
  std::memcpy(out.data(), datagram.data(), n);
  return n;
}

asio::awaitable<void> ProxyQuicSocket::wait_readable() {
  while (relay_->inbox.empty()) co_await relay_->inbox_ready.wait();
}

asio::awaitable<void> ProxyQuicSocket::wait_sent() {
  auto relay = relay_;
  while (!relay->ended && (relay->sending || !relay->outbound.empty())) co_await relay->drained.wait();
}

bool ProxyQuicSocket::closed() const { return relay_->ended; }

std::string ProxyQuicSocket::debug() const {
  auto addr = [](const asio::ip::udp::endpoint& e) {
    return e.address().is_v6() ? fmt::format("[{}]:{}", e.address().to_string(), e.port())
                               : fmt::format("{}:{}", e.address().to_string(), e.port());
  };
  return fmt::format("ProxyQuicSocket {{ local_addr: {}, peer_addr: {} }}", addr(local_), addr(peer_));
}

}  // namespace quenvex::client::api
