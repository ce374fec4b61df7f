#pragma once
// What one request stream of the client holds between the HTTP/2 session's
// callbacks and the tunnel's handles. Lives on the session's io_context.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "runtime/signal.h"
#include "transport/xhttp/byte_queue.h"
#include "transport/xhttp/xhttp_error.h"

namespace quenvex::transport::xhttp {

struct H2StreamState {
  explicit H2StreamState(const asio::any_io_executor& ex) : recv_ready(ex), send_ready(ex) {}

  std::int32_t id = -1;

  // Response side.
  bool head_ready = false;
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::deque<Bytes> chunks;      // one per DATA frame
  Bytes partial;                 // the DATA frame being received
  // Buffers of chunks already read, given back for the next DATA frames: a
  // steady download then allocates nothing per frame, and the heap does not
  // grow and shrink with the queue.
  std::vector<Bytes> spare;
  bool end_stream = false;       // END_STREAM seen: the body is complete
  bool body_dropped = false;     // nobody reads: data is released at once
  std::optional<H2Error> error;  // the stream failed (read after any complete body)
  runtime::Signal recv_ready;

  // Request side: bytes queued for DATA frames.
  ByteQueue outgoing;
  bool outgoing_end = false;
  bool deferred = false;  // the data provider waits for bytes
  runtime::Signal send_ready;

  bool closed = false;

  // Fails whatever still waits on this stream. A body whose END_STREAM has
  // arrived still reads to its normal end; its request side fails.
  void fail(const H2Error& e) {
    if (!error) error = e;
    recv_ready.notify();
    send_ready.notify();
  }
};

}  // namespace quenvex::transport::xhttp
