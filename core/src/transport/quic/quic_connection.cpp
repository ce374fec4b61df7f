#include "transport/quic/quic_connection.h"

#include <fmt/format.h>

#include "transport/quic/connection_core.h"

namespace quenvex::transport::quic {

bool QuicConnection::is_closed() const { return !core_ || core_->engine().closed(); }

std::string QuicConnection::close_reason() const {
  return core_ && core_->engine().closed() ? core_->engine().error_text() : std::string();
}

PathStats QuicConnection::stats() const {
  if (!core_) return {};
  auto& engine = core_->engine();
  return PathStats{
      .sent_packets = engine.datagrams_sent(),
      .lost_packets = engine.packets_lost(),
      .rtt = std::chrono::duration_cast<runtime::Duration>(
          std::chrono::nanoseconds(engine.smoothed_rtt())),
  };
}

std::uint16_t QuicConnection::local_port() const {
  return core_ ? core_->socket().local_endpoint().port() : 0;
}

asio::awaitable<QuicResult<QuicStream>> QuicConnection::open_bidi_stream() {
  auto& engine = core_->engine();
  while (!engine.closed() && !engine.can_open_bidi()) co_await engine.wait_change();
  auto id = engine.open_bidi();
  if (!id) co_return std::unexpected(QuicCarrierError::stream(id.error()));
  co_return QuicStream(*this, *id);
}

QuicStream::QuicStream(QuicConnection connection, std::int64_t id)
    : connection_(std::move(connection)), id_(id) {}

QuicStream::QuicStream(QuicStream&& other) noexcept
    : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, -1)) {}

QuicStream& QuicStream::operator=(QuicStream&& other) noexcept {
  if (this != &other) {
    release();
    connection_ = std::move(other.connection_);
    id_ = std::exchange(other.id_, -1);
  }
  return *this;
}

QuicStream::~QuicStream() { release(); }

void QuicStream::release() {
  if (id_ < 0 || !connection_) return;
  auto* core = connection_.core();
  core->engine().release(id_);
  core->flush();
  id_ = -1;
  connection_ = QuicConnection();
}

asio::awaitable<QuicResult<std::optional<Bytes>>> QuicStream::read_chunk(std::size_t max) {
  auto* core = connection_.core();
  auto& engine = core->engine();
  for (;;) {
    StreamState* s = engine.stream(id_);
    if (s == nullptr) co_return std::unexpected(QuicCarrierError::read("closed stream"));
    if (s->recv.size() > 0) {
      Bytes chunk(std::min<std::uint64_t>(max, s->recv.size()));
      chunk.resize(engine.read(id_, chunk));
      core->flush();  // returns the flow-control credit
      co_return chunk;
    }
    if (s->reset_by_peer) {
      co_return std::unexpected(QuicCarrierError::read(
          fmt::format("stream reset by peer: error {}", *s->reset_by_peer)));
    }
    if (s->fin_received) co_return std::nullopt;
    if (engine.closed()) {
      co_return std::unexpected(
          QuicCarrierError::read(fmt::format("connection lost: {}", engine.error_text())));
    }
    co_await engine.wait_change();
  }
}

asio::awaitable<QuicResult<void>> QuicStream::write_all(ByteView data) {
  auto* core = connection_.core();
  auto& engine = core->engine();
  while (!data.empty()) {
    StreamState* s = engine.stream(id_);
    if (s == nullptr || s->fin_queued) {
      co_return std::unexpected(QuicCarrierError::write("closed stream"));
    }
    if (s->stopped_by_peer) {
      co_return std::unexpected(QuicCarrierError::write(
          fmt::format("sending stopped by peer: error {}", *s->stopped_by_peer)));
    }
    if (engine.closed()) {
      co_return std::unexpected(
          QuicCarrierError::write(fmt::format("connection lost: {}", engine.error_text())));
    }
    const std::uint64_t backlog = s->send.unacked_bytes();
    if (backlog >= kStreamSendBacklog) {
      co_await engine.wait_change();
      continue;
    }
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(data.size(), kStreamSendBacklog - backlog));
    engine.write(id_, data.first(n));
    data = data.subspan(n);
    core->flush();
  }
  co_return QuicResult<void>{};
}

QuicResult<void> QuicStream::finish() {
  auto* core = connection_.core();
  if (core == nullptr || core->engine().stream(id_) == nullptr) {
    return std::unexpected(QuicCarrierError::write("closed stream"));
  }
  core->engine().finish(id_);
  core->flush();
  return {};
}

}  // namespace quenvex::transport::quic
