#pragma once
// One tunnel's carrier stream, behind one interface for both carriers: the
// POST stream of an HTTP/2 connection, or a QUIC bidirectional stream.
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "client/client/client_error.h"
#include "crypto/bytes.h"
#include "transport/quic/quic_connection.h"
#include "transport/xhttp/h2_handles.h"

namespace quenvex::client {

class CarrierStream {
 public:
  virtual ~CarrierStream() = default;
  // The next chunk in stream order; nullopt at the end of the stream.
  virtual asio::awaitable<ClientResult<std::optional<Bytes>>> read_chunk() = 0;
  // Takes back a chunk's buffer once it is read, for the carrier to reuse.
  virtual void give_back(Bytes) {}
  // Writes all of `data` without ending the stream.
  virtual asio::awaitable<ClientResult<void>> write(ByteView data) = 0;
};

// HTTP/2: DATA payloads of the response body in, DATA frames of the request
// body out. Receive capacity is given back as each payload arrives.
class Http2CarrierStream final : public CarrierStream {
 public:
  Http2CarrierStream(transport::xhttp::SendStream send, transport::xhttp::ResponseBody body)
      : send_(std::move(send)), body_(std::move(body)) {}
  asio::awaitable<ClientResult<std::optional<Bytes>>> read_chunk() override;
  void give_back(Bytes spent) override { body_.give_back(std::move(spent)); }
  asio::awaitable<ClientResult<void>> write(ByteView data) override;

 private:
  transport::xhttp::SendStream send_;
  transport::xhttp::ResponseBody body_;
};

// QUIC: chunks of at most 64 KiB in stream order; an empty write is a no-op.
class QuicCarrierStream final : public CarrierStream {
 public:
  explicit QuicCarrierStream(transport::quic::QuicStream stream) : stream_(std::move(stream)) {}
  asio::awaitable<ClientResult<std::optional<Bytes>>> read_chunk() override;
  // The next chunk is read into this buffer.
  void give_back(Bytes spent) override { spare_ = std::move(spent); }
  asio::awaitable<ClientResult<void>> write(ByteView data) override;

 private:
  transport::quic::QuicStream stream_;
  Bytes spare_;
};

}  // namespace quenvex::client
