#pragma once
// A connected byte stream under the decoy TLS: the TCP connection in
// production, memory pipes and fault injectors in tests.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include <asio/awaitable.hpp>

#include "crypto/bytes.h"
#include "transport/connection/io_error.h"

namespace quenvex::transport {

template <typename T>
using IoResult = std::expected<T, IoError>;

// Turns plaintext into the records that go on the wire, appended to `out`.
class RecordSealing {
 public:
  virtual IoResult<void> seal_records(ByteView plaintext, Bytes& out) = 0;

 protected:
  ~RecordSealing() = default;
};

// One reader and one writer may be active at the same time; each operation
// honours asio cancellation (it then completes with an error).
class Transport {
 public:
  virtual ~Transport() = default;

  // At least one byte, or 0 once the peer has ended its side.
  virtual asio::awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> buf) = 0;
  // The number of bytes taken; 0 means the transport took nothing.
  virtual asio::awaitable<IoResult<std::size_t>> write_some(ByteView data) = 0;
  // Seals `plaintext` into `scratch` and writes every byte. A transport that
  // sends on a thread of its own may seal there instead, in order with its
  // other writes; `sealing` then stays in place until the transport is gone.
  virtual asio::awaitable<IoResult<void>> write_sealed(ByteView plaintext, RecordSealing& sealing,
                                                       Bytes& scratch);
  // Ends our sending side; reads go on.
  virtual asio::awaitable<IoResult<void>> shutdown() = 0;
  // Drops the connection at once; pending operations complete with errors.
  virtual void close() = 0;
};

// Fills `buf` completely; the end of the stream first is UnexpectedEof.
asio::awaitable<IoResult<void>> read_exact(Transport& t, std::span<std::uint8_t> buf);
// Writes every byte; a write that takes nothing is WriteZero.
asio::awaitable<IoResult<void>> write_all(Transport& t, ByteView data);

}  // namespace quenvex::transport
