/*
 * Implements the connection handle and its streams on top of the core's engine. Each waiting
 * operation loops: it reads the engine's state, acts when it can, and otherwise co_awaits
 * core->wait_change() and looks again, so progress depends on the engine's change notifications.
 * After each engine call here that changes what may be sent (read, write, finish, release), the
 * core is flushed.
 */
#include "transport/quic/quic_connection.h"

#include <fmt/format.h>

#include "transport/quic/connection_core.h"

namespace quenvex::transport::quic {

namespace {
constexpr std::string_view kClosedStream = "closed stream";
constexpr std::string_view kNoConnection = "no connection";
}  // namespace

// An empty handle counts as closed.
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
      .rtt = std::chrono::duration_cast<runtime::Duration>(std::chrono::nanoseconds(engine.smoothed_rtt())),
  };
}

std::uint16_t QuicConnection::local_port() const { return core_ ? core_->path().local_endpoint().port() : 0; }

void QuicConnection::close(std::uint64_t app_code, std::string_view reason) {
  if (core_) core_->close(app_code, reason);
}

asio::awaitable<QuicResult<QuicStream>> QuicConnection::open_bidi_stream() {
  if (!core_) co_return std::unexpected(QuicCarrierError::stream(std::string(kNoConnection)));
  auto core = core_;  // this handle may go while we wait
  auto& engine = core->engine();
  while (!engine.closed() && !engine.can_open_bidi()) co_await core->wait_change();
  auto id = engine.open_bidi();
  if (!id) co_return std::unexpected(QuicCarrierError::stream(id.error()));
  // The stream takes a copy of this handle, so it shares the core and holds the lease.
  co_return QuicStream(*this, *id);
}

QuicStream::QuicStream(QuicConnection connection, std::int64_t id)
    : connection_(std::move(connection)), id_(id) {}

// The moved-from stream gets id -1, so its destructor releases nothing.
QuicStream::QuicStream(QuicStream&& other) noexcept
    : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, -1)) {}

QuicStream& QuicStream::operator=(QuicStream&& other) noexcept {
  if (this != &other) {
    // The stream this one held is released before it takes over the other's.
    release();
    connection_ = std::move(other.connection_);
    id_ = std::exchange(other.id_, -1);
  }
  return *this;
}

QuicStream::~QuicStream() { release(); }

// After the engine release the core is flushed so what it queued goes out; clearing the handle
// then drops this stream's lease.
void QuicStream::release() {
  if (id_ < 0 || !connection_) return;
  auto* core = connection_.core();
  core->engine().release(id_);
  core->flush();
  id_ = -1;
  connection_ = QuicConnection();
}

asio::awaitable<QuicResult<std::optional<Bytes>>> QuicStream::read_chunk(std::size_t max, Bytes reuse) {
  auto* core = connection_.core();
  if (core == nullptr) co_return std::unexpected(QuicCarrierError::read(std::string(kClosedStream)));
  auto& engine = core->engine();
  for (;;) {
    const StreamStatus s = engine.status(id_);
    if (!s.known) co_return std::unexpected(QuicCarrierError::read(std::string(kClosedStream)));
    if (s.readable > 0) {
      Bytes chunk = std::move(reuse);
      // With max 65536 and 1000 bytes readable, the chunk is sized to 1000.
      chunk.resize(std::min<std::uint64_t>(max, s.readable));  // zeroes only past its old size
      // Shrinks to what the engine actually copied.
      chunk.resize(engine.read(id_, chunk));
      core->flush();  // returns the flow-control credit
      co_return chunk;
    }
    // Buffered data is returned before a reset or the end is reported, and a reset wins over a
    // FIN.
    if (s.reset_code) {
      co_return std::unexpected(
          QuicCarrierError::read(fmt::format("stream reset by peer: error {}", *s.reset_code)));
    }
    if (s.fin_received) co_return std::nullopt;
    if (engine.closed()) {
      co_return std::unexpected(
          QuicCarrierError::read(fmt::format("connection lost: {}", engine.error_text())));
    }
    co_await core->wait_change();
  }
}

asio::awaitable<QuicResult<void>> QuicStream::write_all(ByteView data) {
  auto* core = connection_.core();
  if (core == nullptr) co_return std::unexpected(QuicCarrierError::write(std::string(kClosedStream)));
  auto& engine = core->engine();
  while (!data.empty()) {
    const StreamStatus s = engine.status(id_);
    if (!s.known || s.finished) {
      co_return std::unexpected(QuicCarrierError::write(std::string(kClosedStream)));
    }
    if (s.stop_code) {
      co_return std::unexpected(
          QuicCarrierError::write(fmt::format("sending stopped by peer: error {}", *s.stop_code)));
    }
    if (engine.closed()) {
      co_return std::unexpected(
          QuicCarrierError::write(fmt::format("connection lost: {}", engine.error_text())));
    }
    // Either limit being reached blocks further queuing.
    if (s.unacked >= kStreamSendBacklog || s.unsent >= kStreamUnsentBacklog) {
      co_await core->wait_change();  // acknowledgements free room and wake us
      continue;
    }
    // Queues as much as both limits allow: with 10 bytes left and room for 4 under one limit, 4
    // are written this pass.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(
        {data.size(), kStreamSendBacklog - s.unacked, kStreamUnsentBacklog - s.unsent}));
    engine.write(id_, data.first(n));
    data = data.subspan(n);
    core->flush();
  }
  co_return QuicResult<void>{};
}

// Does not wait: the FIN is queued and flushed, and fails only for an unknown stream or an empty
// handle.
QuicResult<void> QuicStream::finish() {
  auto* core = connection_.core();
  if (core == nullptr || !core->engine().status(id_).known) {
    return std::unexpected(QuicCarrierError::write(std::string(kClosedStream)));
  }
  core->engine().finish(id_);
  core->flush();
  return {};
}

}  // namespace quenvex::transport::quic
