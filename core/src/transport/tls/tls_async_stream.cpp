/*
 * Turns the record sealer and opener into an asynchronous byte stream over the transport. Reads
 * pull records through the opener, fill its buffer from the transport only when no complete record
 * is waiting, and keep the unreturned part of a plaintext in pending_. Writes pass the plaintext
 * and the Sealing object to the transport, which calls seal_records to frame it.
 */
#include "transport/tls/tls_async_stream.h"

#include <algorithm>
#include <cstring>

namespace quenvex::transport::tls {

TlsAsyncStream::TlsAsyncStream(std::unique_ptr<Transport> transport, bool is_server,
                               const crypto::AesKey& seal_key, const WriteIv& seal_iv,
                               const crypto::AesKey& open_key, const WriteIv& open_iv)
    : sealing_(std::make_unique<Sealing>(seal_key, seal_iv)),
      transport_(std::move(transport)),
      is_server_(is_server),
      opener_(open_key, open_iv) {}

asio::awaitable<IoResult<ByteView>> TlsAsyncStream::next_plaintext() {
  for (;;) {
    auto next = opener_.next();
    if (!next) co_return std::unexpected(next.error());
    // A record that is already buffered is returned before any new transport read.
    if (*next) co_return **next;
    // Once the transport has ended, bytes of an unfinished record stay in the opener and are never
    // returned.
    if (eof_) co_return ByteView{};
    auto n = co_await transport_->read_some(opener_.space());
    if (!n) co_return std::unexpected(n.error());
    if (*n == 0) {
      // The end of the transport is the end of the stream, even mid-record.
      eof_ = true;
      co_return ByteView{};
    }
    opener_.commit(*n);
  }
}

asio::awaitable<IoResult<ByteView>> TlsAsyncStream::read_chunk() {
  // Hands out what read_some left over before decrypting another record.
  if (!pending_.empty()) co_return std::exchange(pending_, ByteView{});
  co_return co_await next_plaintext();
}

asio::awaitable<IoResult<std::size_t>> TlsAsyncStream::read_some(std::span<std::uint8_t> buf) {
  if (buf.empty()) co_return 0;
  if (pending_.empty()) {
    auto chunk = co_await next_plaintext();
    if (!chunk) co_return std::unexpected(chunk.error());
    pending_ = *chunk;
    // An empty chunk is the end of the stream, reported as 0.
    if (pending_.empty()) co_return 0;
  }
  const std::size_t n = std::min(buf.size(), pending_.size());
  std::memcpy(buf.data(), pending_.data(), n);
  pending_ = pending_.subspan(n);
  co_return n;
}

IoResult<void> TlsAsyncStream::Sealing::seal_records(ByteView plaintext, Bytes& out) {
  // The do-while loop means an empty plaintext still produces one record.
  do {
    const auto piece = plaintext.first(std::min(plaintext.size(), kMaxRecordPlaintext));
    if (!sealer_.seal(piece, out))
      return std::unexpected(IoError(IoErrorKind::Other, std::string(kEncryptFailed)));
    plaintext = plaintext.subspan(piece.size());
  } while (!plaintext.empty());
  return {};
}

asio::awaitable<IoResult<std::size_t>> TlsAsyncStream::write_some(ByteView data) {
  // Example: 20,000 bytes are sealed as one 16,384-byte record and 16,384 is returned, so the
  // caller writes the rest again.
  const auto taken = data.first(std::min(data.size(), kMaxRecordPlaintext));
  auto written = co_await transport_->write_sealed(taken, *sealing_, write_buf_);
  if (!written) co_return std::unexpected(written.error());
  co_return taken.size();
}

asio::awaitable<IoResult<void>> TlsAsyncStream::write_all(ByteView data) {
  // Unlike write_some, empty data writes no record at all.
  if (data.empty()) co_return IoResult<void>{};
  co_return co_await transport_->write_sealed(data, *sealing_, write_buf_);
}

}  // namespace quenvex::transport::tls
