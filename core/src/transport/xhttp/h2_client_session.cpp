/*
 * Drives the client side of one nghttp2 session. open_stream submits a request and records its
 * H2StreamState in streams_, and nghttp2's callbacks fill that state with the response head, DATA
 * frames and close status. The handles read from the state and hand receive window back through
 * release_capacity. Request bodies go from queue_data into the stream's ByteQueue and leave
 * through read_body, which nghttp2 calls while the pump collects output. Each step that queues
 * output calls wake so the attached pump writes it, and once no sender and no stream remain the
 * session terminates itself.
 */
#include "transport/xhttp/h2_client_session.h"

#include "transport/xhttp/nghttp2_glue.h"

#include <charconv>
#include <utility>

namespace quenvex::transport::xhttp {

namespace {
using Callbacks = Nghttp2Callbacks<H2ClientSession, H2StreamState>;
}  // namespace

// The session is owned by a shared_ptr before nghttp2 gets its address as callback user data, so
// that address stays fixed for the session's life.
H2Result<std::shared_ptr<H2ClientSession>> H2ClientSession::create(const asio::any_io_executor& ex) {
  std::shared_ptr<H2ClientSession> s(new H2ClientSession(ex));

  nghttp2_option* opt = nullptr;
  if (int rv = nghttp2_option_new(&opt); rv != 0) return std::unexpected(H2Error::library(rv));
  // The reader gives window back as it takes each chunk.
  nghttp2_option_set_no_auto_window_update(opt, 1);
  int rv = Callbacks::new_session(&s->session_, *s, H2Role::Client, opt);
  // The option is freed on success and failure alike before the result is checked.
  nghttp2_option_del(opt);
  // SETTINGS and the connection window are only queued here; nothing is written until a pump
  // flushes.
  if (rv == 0) rv = announce_windows(s->session_);
  if (rv != 0) return std::unexpected(H2Error::library(rv));
  return s;
}

H2ClientSession::~H2ClientSession() { nghttp2_session_del(session_); }

void H2ClientSession::attach(H2Pump* pump) {
  pump_ = pump;
  // The pump asks this when the peer closes the stream, to tell a clean end from one that cuts off
  // open streams.
  pump_->set_open_work([this] { return has_open_streams(); });
}

void H2ClientSession::wake() {
  if (pump_) pump_->wake();
}

void H2ClientSession::on_connection_end(const std::optional<H2Error>& error) {
  // pump_ is cleared so that a later wake from a handle never reaches a pump whose task has ended.
  ended_ = true;
  pump_ = nullptr;
  // fail keeps a stream's earlier error, such as one from a GOAWAY, and only adds this cause to
  // streams without one.
  const H2Error cause = error.value_or(H2Error::closed("connection closed"));
  for (auto& [id, stream] : streams_) {
    stream->closed = true;
    stream->fail(cause);
  }
  streams_.clear();
}

H2StreamState* H2ClientSession::find(std::int32_t stream_id) {
  auto it = streams_.find(stream_id);
  return it == streams_.end() ? nullptr : it->second.get();
}

// --- Streams ----------------------------------------------------------------

H2Result<std::shared_ptr<H2StreamState>> H2ClientSession::open_stream(const RequestHead& head,
                                                                      bool end_of_stream) {
  // A session with no attached pump has no task to write the request, so it is refused like an
  // ended one.
  if (ended_ || !pump_) return std::unexpected(H2Error::closed("connection closed"));
  if (going_away_) return std::unexpected(H2Error::closed("connection is going away"));

  std::vector<nghttp2_nv> nva = {header_entry(":method", head.method), header_entry(":scheme", head.scheme),
                                 header_entry(":authority", head.authority),
                                 header_entry(":path", head.path)};
  for (const auto& [name, value] : head.headers) nva.push_back(header_entry(name, value));

  auto stream = std::make_shared<H2StreamState>(ex_);
  stream->outgoing_end = end_of_stream;
  const nghttp2_data_provider body = Callbacks::body_of(*stream);
  // The stream pointer becomes the stream's user data. A body provider is passed only when the
  // body stays open; otherwise the HEADERS frame carries END_STREAM.
  const auto id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(),
                                         end_of_stream ? nullptr : &body, stream.get());
  // A negative id is an nghttp2 error code, and the stream is then never entered in streams_.
  if (id < 0) return std::unexpected(H2Error::library(id));
  stream->id = id;
  streams_.emplace(id, stream);
  wake();
  return stream;
}

H2Result<void> H2ClientSession::queue_data(H2StreamState& stream, Bytes data, bool end_of_stream) {
  // A stored error is checked first so the sender sees the real cause rather than a generic closed
  // error.
  if (stream.error) return std::unexpected(*stream.error);
  if (stream.closed || ended_) return std::unexpected(H2Error::closed("stream closed"));
  if (stream.outgoing_end) return std::unexpected(H2Error::closed("request body already ended"));
  stream.outgoing.push(std::move(data));
  stream.outgoing_end = end_of_stream;
  // read_body returned NGHTTP2_ERR_DEFERRED when the queue was empty; nghttp2 calls it again only
  // after this resume.
  if (stream.deferred) {
    stream.deferred = false;
    nghttp2_session_resume_data(session_, stream.id);
  }
  wake();
  return {};
}

ssize_t H2ClientSession::read_body(H2StreamState& stream, std::uint8_t* buf, std::size_t length,
                                   std::uint32_t* flags) {
  // take never joins two queued buffers. With buffers of 100 and 200 bytes and length 16384, the
  // first call returns 100 and the next returns 200.
  const std::size_t copied = stream.outgoing.take(buf, length);
  // Wakes a send_data waiting at kSendQueueLimit once the queue drops below it.
  if (stream.outgoing.size() < kSendQueueLimit) stream.send_ready.notify();
  // EOF is set even when copied is 0. For example, queue_data with empty data and end_of_stream
  // true pushes nothing, so this call ends the body with a zero-length DATA frame.
  if (stream.outgoing.empty() && stream.outgoing_end) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(copied);
  }
  if (copied == 0) {
    stream.deferred = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  return static_cast<ssize_t>(copied);
}

void H2ClientSession::release_capacity(H2StreamState& stream, std::size_t n) {
  // After the connection ends the session must not be touched; a zero count has no window to
  // return.
  if (ended_ || n == 0) return;
  // A failure here only delays the window; the next release retries.
  (void)nghttp2_session_consume(session_, stream.id, n);
  wake();
}

void H2ClientSession::drop_body(H2StreamState& stream) {
  stream.body_dropped = true;
  // Bytes in a DATA frame still being received count too, since they also hold window.
  std::size_t unread = stream.partial.size();
  for (const auto& chunk : stream.chunks) unread += chunk.size();
  stream.chunks.clear();
  stream.partial.clear();
  release_capacity(stream, unread);
}

void H2ClientSession::abandon(H2StreamState& stream) {
  drop_body(stream);
  // A stream that has closed, or that never got an id, has nothing to reset; the body is still
  // dropped first so its window is returned.
  if (ended_ || stream.closed || stream.id < 0) return;
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_CANCEL);
  wake();
}

void H2ClientSession::remove_sender() {
  --senders_;
  finish_if_unused();
}

// With no sender and no stream left nobody can use the connection: end it
// with GOAWAY, which lets the connection task finish.
void H2ClientSession::finish_if_unused() {
  // terminated_ makes this a one-time step even though both remove_sender and stream closes call
  // it.
  if (senders_ > 0 || !streams_.empty() || ended_ || terminated_) return;
  terminated_ = true;
  nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
  wake();
}

// --- Callbacks ----------------------------------------------------------------

int H2ClientSession::on_begin_headers(const nghttp2_frame& frame) {
  // Nothing here asked for pushed streams: refuse them.
  if (frame.hd.type == NGHTTP2_PUSH_PROMISE) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  // Returning NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE for a PUSH_PROMISE makes nghttp2 reset only
  // the promised stream, not the connection.
  return 0;
}

int H2ClientSession::on_header(const nghttp2_frame& frame, std::string_view name, std::string_view value) {
  if (frame.hd.type != NGHTTP2_HEADERS) return 0;
  auto* stream = find(frame.hd.stream_id);
  // Headers after head_ready are trailers and are ignored.
  if (!stream || stream->head_ready) return 0;  // trailers are not used
  if (name == ":status") {
    unsigned status = 0;
    // A status that fails to parse leaves 0, which stays below 200 and so never marks the head
    // ready.
    std::from_chars(value.data(), value.data() + value.size(), status);
    stream->status = static_cast<std::uint16_t>(status);
  } else {
    stream->headers.emplace_back(name, value);
  }
  return 0;
}

int H2ClientSession::on_frame_recv(const nghttp2_frame& frame) {
  if (frame.hd.type == NGHTTP2_GOAWAY) {
    on_goaway(frame.goaway.error_code, frame.goaway.last_stream_id);
    return 0;
  }
  if (frame.hd.type != NGHTTP2_HEADERS && frame.hd.type != NGHTTP2_DATA) return 0;
  auto* stream = find(frame.hd.stream_id);
  if (!stream) return 0;
  // Each HEADERS frame ends one header block. With a 100 followed by a 200, the first block's
  // headers are discarded and only the 200's are kept.
  if (frame.hd.type == NGHTTP2_HEADERS && !stream->head_ready) {
    if (stream->status >= 200) {
      stream->head_ready = true;
    } else {
      stream->headers.clear();  // an interim 1xx answer: the real head follows
    }
  }
  // Bytes are moved into chunks only at the frame's end. The exchange leaves partial empty with
  // zero capacity, so the next frame can reuse a spare buffer.
  if (frame.hd.type == NGHTTP2_DATA && !stream->partial.empty())
    stream->chunks.push_back(std::exchange(stream->partial, {}));
  if (frame.hd.flags & NGHTTP2_FLAG_END_STREAM) stream->end_stream = true;
  stream->recv_ready.notify();
  return 0;
}

int H2ClientSession::on_data_chunk(std::int32_t stream_id, ByteView data) {
  auto* stream = find(stream_id);
  // Data for an unknown stream or a dropped body is consumed at once so it never holds the
  // windows.
  if (!stream || stream->body_dropped) {
    (void)nghttp2_session_consume(session_, stream_id, data.size());
    return 0;
  }
  // A DATA frame may arrive in several pieces; the reader gets it whole
  // once complete (on_frame_recv), so one frame is one chunk.
  if (stream->partial.capacity() == 0 && !stream->spare.empty()) {
    stream->partial = std::move(stream->spare.back());
    stream->spare.pop_back();
  }
  stream->partial.insert(stream->partial.end(), data.begin(), data.end());
  return 0;
}

int H2ClientSession::on_stream_close(std::int32_t stream_id, std::uint32_t error_code) {
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) return 0;
  // The shared_ptr is copied before the erase so the state outlives its map entry while it is
  // failed or notified.
  auto stream = it->second;
  streams_.erase(it);
  stream->closed = true;
  // A reset fails the stream, and so does a clean close without END_STREAM, so a truncated body
  // never reads as complete.
  if (error_code != NGHTTP2_NO_ERROR) {
    stream->fail(H2Error::reset(error_code));
  } else if (!stream->end_stream) {
    stream->fail(H2Error::closed("stream closed before the response ended"));
  } else {
    stream->recv_ready.notify();
    stream->send_ready.notify();
  }
  finish_if_unused();
  return 0;
}

// A GOAWAY refuses the streams above its last-stream-id: they were never
// processed and fail at once. Streams at or below it may still finish; the
// connection takes no new stream and leaves the pool. If it ends before such
// a stream's END_STREAM, that body fails (on_connection_end).
void H2ClientSession::on_goaway(std::uint32_t error_code, std::int32_t last_stream_id) {
  going_away_ = true;
  // Clearing the shared flag tells the pool to stop using this connection.
  if (accepting_) accepting_->store(false);
  const auto cause = H2Error::go_away(error_code);
  // A graceful GOAWAY (NO_ERROR) records no cause, so the connection's end is then judged by its
  // I/O alone.
  if (error_code != NGHTTP2_NO_ERROR) end_cause_ = cause;
  for (auto& [id, stream] : streams_)
    if (id > last_stream_id) stream->fail(cause);
  finish_if_unused();
}

}  // namespace quenvex::transport::xhttp
