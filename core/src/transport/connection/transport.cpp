/*
 * Loops over a Transport's partial reads and writes until a whole buffer is done. write_sealed
 * seals the plaintext into records in a scratch buffer owned by the caller, then sends that buffer
 * with write_all.
 */
#include "transport/connection/transport.h"

namespace quenvex::transport {

asio::awaitable<IoResult<void>> read_exact(Transport& t, std::span<std::uint8_t> buf) {
  std::size_t filled = 0;
  while (filled < buf.size()) {
    auto n = co_await t.read_some(buf.subspan(filled));
    if (!n) co_return std::unexpected(n.error());
    // A zero-byte read while bytes are still wanted means the peer ended the stream early.
    if (*n == 0) co_return std::unexpected(IoError(IoErrorKind::UnexpectedEof));
    filled += *n;
  }
  co_return IoResult<void>{};
}

asio::awaitable<IoResult<void>> write_all(Transport& t, ByteView data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    auto n = co_await t.write_some(data.subspan(sent));
    if (!n) co_return std::unexpected(n.error());
    // A zero-byte write would make this loop spin forever, so it fails as WriteZero.
    if (*n == 0) co_return std::unexpected(IoError(IoErrorKind::WriteZero));
    sent += *n;
  }
  co_return IoResult<void>{};
}

asio::awaitable<IoResult<void>> Transport::write_sealed(ByteView plaintext, RecordSealing& sealing,
                                                       Bytes& scratch) {
  scratch.clear();
  // The scratch buffer was cleared first, so records from an earlier call are not sent again. A
  // sealing failure returns before any byte is written.
  if (auto sealed = sealing.seal_records(plaintext, scratch); !sealed) co_return sealed;
  co_return co_await write_all(*this, scratch);
}

}  // namespace quenvex::transport
