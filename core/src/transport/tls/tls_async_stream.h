#pragma once
// The byte stream over an established decoy TLS connection: application
// data records protected with AES-256-GCM. One reader and one writer may be
// active at the same time (the HTTP/2 connection runs both directions).
#include <memory>

#include "transport/connection/transport.h"
#include "transport/tls/record_layer.h"

namespace quenvex::transport::tls {

class TlsAsyncStream {
 public:
  // Keys of the own direction seal, the peer's open.
  TlsAsyncStream(std::unique_ptr<Transport> transport, bool is_server, const crypto::AesKey& seal_key,
                 const WriteIv& seal_iv, const crypto::AesKey& open_key, const WriteIv& open_iv);

  // The next decrypted bytes, valid until the next read; empty at the end of
  // the stream (also when the transport ends inside a record).
  asio::awaitable<IoResult<ByteView>> read_chunk();
  // Copies up to buf.size() decrypted bytes; 0 at the end of the stream.
  asio::awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> buf);

  // Seals at most 16,384 bytes into one record and completes once that
  // record is fully written; returns the bytes it carried. An empty buffer
  // gives a record with an empty plaintext.
  asio::awaitable<IoResult<std::size_t>> write_some(ByteView data);
  // Seals all of `data` into as many records as needed and writes them with
  // one transport write.
  asio::awaitable<IoResult<void>> write_all(ByteView data);

  // Records are written whole, so there is never anything to flush.
  asio::awaitable<IoResult<void>> flush() { co_return IoResult<void>{}; }
  asio::awaitable<IoResult<void>> shutdown() { return transport_->shutdown(); }
  void close() { transport_->close(); }

  bool is_server() const { return is_server_; }

 private:
  // Records of at most 16,384 plaintext bytes each. Kept at a fixed place
  // and ended after the transport, which may seal on a thread of its own.
  class Sealing final : public RecordSealing {
   public:
    Sealing(const crypto::AesKey& key, const WriteIv& iv) : sealer_(key, iv) {}
    IoResult<void> seal_records(ByteView plaintext, Bytes& out) override;

   private:
    RecordSealer sealer_;
  };

  asio::awaitable<IoResult<ByteView>> next_plaintext();

  std::unique_ptr<Sealing> sealing_;
  std::unique_ptr<Transport> transport_;
  bool is_server_;
  RecordOpener opener_;
  ByteView pending_;  // decrypted, not yet handed out
  bool eof_ = false;
  Bytes write_buf_;
};

}  // namespace quenvex::transport::tls
