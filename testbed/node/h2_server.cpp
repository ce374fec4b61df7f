/*
 * Runs the node's HTTP/2 server over one TLS stream: nghttp2 parses and builds frames, an H2Pump
 * moves them, and nghttp2's callbacks land in H2ServerSession. Each request HEADERS creates a
 * ServerStream in the session's map, and once the head is complete the shared H2Handler picks a
 * per-stream handler that receives whole DATA frames and the request's end. Response bodies wait
 * in the stream's queue or come from its `source`, and read_body hands them to nghttp2, deferring
 * when empty until write, end or resume wakes it. Receive windows are reopened by hand, and the
 * configured fault fires after the first response body bytes.
 */
#include "node/h2_server.h"

#include <map>
#include <utility>

#include <nghttp2/nghttp2.h>
#include <asio/this_coro.hpp>

#include "log/log.h"
#include "transport/peer_constants.h"
#include "transport/xhttp/h2_pump.h"
#include "transport/xhttp/nghttp2_glue.h"

namespace quenvex::testbed {

using transport::xhttp::H2Pump;

constexpr std::uint32_t kMaxConcurrentStreams = 256;

class H2ServerSession {
 public:
  H2ServerSession(H2Handler& handler, NodeFault fault) : handler_(handler), fault_(fault) {}
  ~H2ServerSession() {
    // Streams cut off by the end of the connection are gone too.
    for (auto& [id, stream] : streams_)
      if (stream->handler_) stream->handler_->on_close(*stream);
    streams_.clear();
    // Handlers see on_close above while the nghttp2 session still exists; it is deleted only after
    // every stream is gone.
    nghttp2_session_del(session_);
  }

  bool init();
  nghttp2_session* native() const { return session_; }
  void set_pump(H2Pump* pump) { pump_ = pump; }
  void wake() {
    if (pump_) pump_->wake();
  }

  void respond(ServerStream& s, std::uint16_t status);
  void resume(ServerStream& s);
  void release(std::int32_t id, std::size_t n);

  int on_begin_headers(const nghttp2_frame& frame);
  int on_header(const nghttp2_frame& frame, std::string_view name, std::string_view value);
  int on_frame_recv(const nghttp2_frame& frame);
  int on_data_chunk(std::int32_t id, ByteView data);
  int on_stream_close(std::int32_t id, std::uint32_t error_code);
  ssize_t read_body(ServerStream& s, std::uint8_t* buf, std::size_t length, std::uint32_t* flags);

  // Whether the fault has fired and the session stopped answering.
  bool faulted() const { return faulted_; }

 private:
  ServerStream* find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }
  void fire_fault();

  H2Handler& handler_;
  NodeFault fault_;
  nghttp2_session* session_ = nullptr;
  H2Pump* pump_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<ServerStream>> streams_;
  bool faulted_ = false;
  // A GOAWAY that covers the open streams leaves them served to their end.
  bool serving() const { return !faulted_ || fault_ == NodeFault::Goaway; }
};

namespace {

// Only these faults fire from read_body; any other fault never reaches fire_fault.
bool fires_after_first_bytes(NodeFault fault) {
  return fault == NodeFault::Goaway || fault == NodeFault::GoawayRefusing || fault == NodeFault::AbruptClose;
}
using Callbacks = transport::xhttp::Nghttp2Callbacks<H2ServerSession, ServerStream>;
}  // namespace

// Receive windows reopen by hand: the connection's as each DATA chunk
// arrives, a stream's once its handler has passed the bytes on.
bool H2ServerSession::init() {
  nghttp2_option* options = nullptr;
  if (nghttp2_option_new(&options) != 0) return false;
  // With automatic updates off, received bytes stay counted against the windows until
  // consume_connection or consume_stream gives them back.
  nghttp2_option_set_no_auto_window_update(options, 1);
  const int rv = Callbacks::new_session(&session_, *this, transport::xhttp::H2Role::Server, options);
  nghttp2_option_del(options);
  // A failure here makes serve_h2 return without pumping.
  return rv == 0 && transport::xhttp::announce_windows(session_, kMaxConcurrentStreams) == 0;
}

void H2ServerSession::release(std::int32_t id, std::size_t n) {
  // Zero is a no-op, so a handler may release unconditionally.
  if (n == 0) return;
  nghttp2_session_consume_stream(session_, id, n);  // fails only for a stream already gone
  // The pump is woken so that any WINDOW_UPDATE nghttp2 now owes goes out.
  wake();
}

void H2ServerSession::respond(ServerStream& s, std::uint16_t status) {
  // StreamSink calls respond before every chunk, so only the first call submits anything.
  if (s.responded_) return;
  s.responded_ = true;
  const std::string code = std::to_string(status);
  const nghttp2_nv nv = transport::xhttp::header_entry(":status", code);
  // The body is pulled later through this provider, so the response can start before any body
  // bytes exist.
  const nghttp2_data_provider body = Callbacks::body_of(s);
  nghttp2_submit_response(session_, s.id(), &nv, 1, &body);
  wake();
}

void H2ServerSession::resume(ServerStream& s) {
  // deferred_ is set only where read_body returned NGHTTP2_ERR_DEFERRED, so only then is nghttp2
  // asked to resume; the wake runs either way.
  if (s.deferred_) {
    s.deferred_ = false;
    nghttp2_session_resume_data(session_, s.id());
  }
  wake();
}

ssize_t H2ServerSession::read_body(ServerStream& s, std::uint8_t* buf, std::size_t length,
                                   std::uint32_t* flags) {
  // After a fault other than Goaway, every body read defers, so no stream sends more.
  if (!serving()) {
    s.deferred_ = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  std::size_t n = 0;
  bool eof = false;
  // A set `source` takes precedence; the queue and `taken` are then unused.
  if (s.source) {
    n = s.source({buf, length}, eof);
  } else {
    n = s.body_.take(buf, length);
    // The end shows only once end() was called and the queue is empty: with 10 bytes queued and
    // end() called, a 16384-byte read takes 10 and sets END_STREAM on that same frame.
    eof = s.body_ended_ && s.body_.empty();
    if (n > 0 && s.taken) s.taken();
  }
  if (eof) *flags |= NGHTTP2_DATA_FLAG_EOF;
  // Nothing to send yet: write, end or resume brings nghttp2 back here.
  if (n == 0 && !eof) {
    s.deferred_ = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  // A frame carrying only END_STREAM does not fire the fault; the client has at least one body
  // byte first.
  if (n > 0 && fires_after_first_bytes(fault_)) fire_fault();
  return static_cast<ssize_t>(n);
}

// Queued after the DATA frame being built, so the client has some body
// bytes before the connection goes.
void H2ServerSession::fire_fault() {
  if (faulted_) return;
  faulted_ = true;
  if (fault_ == NodeFault::Goaway) {
    // Streams up to the last one processed go on to their end.
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
    return;
  }
  // GoawayRefusing tells the client no stream was processed, then stops the pump like AbruptClose;
  // serve_h2 then keeps the connection open for GoawayRefusing only.
  if (fault_ == NodeFault::GoawayRefusing)
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, 0, NGHTTP2_NO_ERROR, nullptr, 0);
  if (pump_) pump_->stop();
}

int H2ServerSession::on_begin_headers(const nghttp2_frame& frame) {
  // Only request heads open a stream; a trailer block is HCAT_HEADERS and finds the existing one.
  if (frame.hd.type == NGHTTP2_HEADERS && frame.headers.cat == NGHTTP2_HCAT_REQUEST)
    streams_.emplace(frame.hd.stream_id, std::make_unique<ServerStream>(*this, frame.hd.stream_id));
  return 0;
}

int H2ServerSession::on_header(const nghttp2_frame& frame, std::string_view name, std::string_view value) {
  auto* s = find(frame.hd.stream_id);
  if (!s || frame.hd.type != NGHTTP2_HEADERS) return 0;
  // Trailer fields of the same stream also pass here and are appended after the head's.
  s->header_order.emplace_back(name);
  if (name == ":method")
    s->method = value;
  else if (name == ":scheme")
    s->scheme = value;
  else if (name == ":authority")
    s->authority = value;
  else if (name == ":path")
    s->path = value;
  else
    s->headers.emplace_back(name, value);
  return 0;
}

int H2ServerSession::on_frame_recv(const nghttp2_frame& frame) {
  auto* s = find(frame.hd.stream_id);
  // After a fault (Goaway aside) handlers hear nothing more, not even the request end.
  if (!s || !serving()) return 0;
  if (frame.hd.type == NGHTTP2_HEADERS && frame.headers.cat == NGHTTP2_HCAT_REQUEST)
    s->handler_ = handler_.on_request(*s);
  if (frame.hd.type == NGHTTP2_DATA && !s->partial_frame_.empty()) {
    // The buffer keeps its capacity for the next frame.
    const std::size_t n = s->partial_frame_.size();
    // A handler that releases calls ServerStream::release itself later; otherwise the stream
    // window reopens right after on_data returns.
    const bool handler_releases = s->handler_ && s->handler_->releases_window();
    if (s->handler_) s->handler_->on_data(*s, s->partial_frame_);
    s->partial_frame_.clear();
    if (!handler_releases) release(s->id(), n);
  }
  // The end comes after on_data for the same frame, so the last bytes reach the handler before the
  // request end; a head with END_STREAM ends a request with no body.
  if ((frame.hd.type == NGHTTP2_HEADERS || frame.hd.type == NGHTTP2_DATA) &&
      (frame.hd.flags & NGHTTP2_FLAG_END_STREAM) && s->handler_)
    s->handler_->on_request_end(*s);
  return 0;
}

// The handler gets each DATA frame whole (on_frame_recv): a UDP tunnel
// takes one frame as one datagram.
int H2ServerSession::on_data_chunk(std::int32_t id, ByteView data) {
  // The connection window reopens for every chunk; only stream windows are held back by slow
  // handlers.
  nghttp2_session_consume_connection(session_, data.size());
  // Bytes nobody will take are released at once so the client is never held back by them.
  if (auto* s = find(id); s && s->handler_ && serving())
    s->partial_frame_.insert(s->partial_frame_.end(), data.begin(), data.end());
  else
    release(id, data.size());
  return 0;
}

int H2ServerSession::on_stream_close(std::int32_t id, std::uint32_t) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return 0;
  // Tunnel detaches its sink here, before the ServerStream it points to is erased.
  if (auto& handler = it->second->handler_) handler->on_close(*it->second);
  streams_.erase(it);
  return 0;
}

void ServerStream::respond(std::uint16_t status) { session_.respond(*this, status); }

// Copied because the queue keeps the bytes past the caller's view.
void ServerStream::write(ByteView data) { write(Bytes(data.begin(), data.end())); }

void ServerStream::write(Bytes data) {
  // Empty writes would only cause a needless resume, so they are dropped.
  if (data.empty()) return;
  body_.push(std::move(data));
  session_.resume(*this);
}

void ServerStream::release(std::size_t n) { session_.release(id_, n); }

void ServerStream::resume() { session_.resume(*this); }

std::uint32_t ServerStream::peer_initial_window() const {
  return nghttp2_session_get_remote_settings(session_.native(), NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE);
}

std::int32_t ServerStream::peer_connection_window() const {
  return nghttp2_session_get_remote_window_size(session_.native());
}

// Nothing is sent until respond has submitted the response; the end then shows once the queue
// drains.
void ServerStream::end() {
  body_ended_ = true;
  session_.resume(*this);
}

bool accept_tunnel(ServerStream& stream, bool respond_now) {
  const bool tunnel = stream.method == "POST" && stream.path == transport::kXhttpTunnelPath;
  if (tunnel && !respond_now) return true;
  stream.respond(tunnel ? 200 : 404);
  // A 404 ends with an empty body: the first read finds the queue empty and ended.
  if (!tunnel) stream.end();
  return tunnel;
}

namespace {

// Echoes each frame as it arrives; as releases_window is not overridden, the window reopens as
// soon as on_data returns.
class EchoStream final : public H2StreamHandler {
 public:
  void on_data(ServerStream& stream, ByteView data) override { stream.write(data); }
  void on_request_end(ServerStream& stream) override { stream.end(); }
};

}  // namespace

std::unique_ptr<H2StreamHandler> EchoHandler::on_request(ServerStream& stream) {
  if (!accept_tunnel(stream)) return nullptr;
  return std::make_unique<EchoStream>();
}

asio::awaitable<void> serve_h2(transport::tls::TlsAsyncStream stream, H2Handler& handler, NodeFault fault,
                               SendThreadTransport* sender) {
  H2ServerSession session(handler, fault);
  if (!session.init()) co_return;
  H2Pump pump(session.native(), stream, co_await asio::this_coro::executor);
  // The session wakes this pump from write, end, resume and release.
  session.set_pump(&pump);
  const auto error = co_await pump.run();
  // The pump is declared after the session and destroyed first, while the session's destructor
  // still runs handlers; clearing it makes any later wake() a no-op.
  session.set_pump(nullptr);
  if (error) log::debug("quenvex::testbed", "[node] HTTP/2 connection ended: {}", error->display());
  // Bytes still read here are discarded until the client closes or the stream reports nothing
  // more.
  if (fault == NodeFault::GoawayRefusing && session.faulted()) {
    // Keep the connection open after the GOAWAY until the client leaves.
    while (true) {
      auto chunk = co_await stream.read_chunk();
      if (!chunk || chunk->empty()) break;
    }
  }
  // What the session wrote goes out before the close (an abrupt close
  // follows the first response bytes).
  if (sender) co_await sender->drain();
  stream.close();
}

}  // namespace quenvex::testbed
