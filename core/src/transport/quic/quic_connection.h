#pragma once
// An established carrier connection and its streams, as the tunnel uses
// them. A QuicConnection is a shared handle: the connection closes (with
// no error) when the last handle, stream or sampler lets go of its lease,
// and the socket and background tasks end with it. An empty handle (made
// empty or moved from) reads as a closed connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "crypto/bytes.h"
#include "runtime/clock.h"
#include "transport/quic/quic_error.h"

namespace quenvex::transport::quic {

class ConnectionCore;
class ConnectionLease;
class QuicStream;

// Figures of the connection's path for the metrics sampler.
struct PathStats {
  std::uint64_t sent_packets = 0;  // datagrams we sent
  std::uint64_t lost_packets = 0;  // packets with stream data declared lost
  runtime::Duration rtt{};         // smoothed round-trip time
};

class QuicConnection {
 public:
  QuicConnection() = default;
  QuicConnection(std::shared_ptr<ConnectionCore> core, std::shared_ptr<const ConnectionLease> lease)
      : core_(std::move(core)), lease_(std::move(lease)) {}

  explicit operator bool() const { return core_ != nullptr; }
  bool is_closed() const;
  // Why it closed; empty while open (and for an empty handle).
  std::string close_reason() const;
  PathStats stats() const;
  std::uint16_t local_port() const;

  // Opens a bidirectional stream, waiting for stream credit if needed. A
  // failure carries the connection error's text (Stream kind).
  asio::awaitable<QuicResult<QuicStream>> open_bidi_stream();
  // Closes now with an application error code and reason; the close packet
  // has been handed to the path when this returns.
  void close(std::uint64_t app_code, std::string_view reason);

  ConnectionCore* core() const { return core_.get(); }

 private:
  std::shared_ptr<ConnectionCore> core_;
  std::shared_ptr<const ConnectionLease> lease_;
};

// One bidirectional stream; both halves together. Releasing it finishes the
// send half and stops the receive half. An empty or moved-from stream reads
// as a closed one.
class QuicStream {
 public:
  static constexpr std::size_t kMaxChunk = 65536;

  QuicStream() = default;
  QuicStream(QuicConnection connection, std::int64_t id);
  QuicStream(QuicStream&& other) noexcept;
  QuicStream& operator=(QuicStream&& other) noexcept;
  ~QuicStream();

  std::int64_t id() const { return id_; }

  // The next bytes in stream order, at most `max`; nullopt at the end of
  // the stream. Errors are of the Read kind. The chunk is read into `reuse`
  // when given (a spent chunk's buffer), saving an allocation.
  asio::awaitable<QuicResult<std::optional<Bytes>>> read_chunk(std::size_t max = kMaxChunk, Bytes reuse = {});
  // All of `data` is queued or the call fails (Write kind).
  asio::awaitable<QuicResult<void>> write_all(ByteView data);
  // Ends the send half after what was written.
  QuicResult<void> finish();

 private:
  void release();
  QuicConnection connection_;
  std::int64_t id_ = -1;
};

}  // namespace quenvex::transport::quic
