#include "node/h2_server.h"

#include "transport/xhttp/nghttp2_glue.h"

#include <array>
#include <cstring>
#include <exception>
#include <map>

#include <asio/this_coro.hpp>
#include <nghttp2/nghttp2.h>

#include "log/log.h"
#include "transport/xhttp/h2_pump.h"

namespace quenvex::testbed {

using transport::xhttp::H2Pump;

// Same windows as the client, so neither direction is held back by them.
constexpr std::int32_t kStreamWindow = 2'097'152;
constexpr std::int32_t kConnectionWindow = 8'388'608;

class H2ServerSession {
 public:
  H2ServerSession(H2Handler& handler, NodeFault fault) : handler_(handler), fault_(fault) {}
  ~H2ServerSession() {
    streams_.clear();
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

  int on_begin_headers(const nghttp2_frame& frame);
  int on_header(const nghttp2_frame& frame, std::string_view name, std::string_view value);
  int on_frame_recv(const nghttp2_frame& frame);
  int on_data_chunk(std::int32_t id, ByteView data);
  int on_stream_close(std::int32_t id);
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
};

namespace {

using transport::xhttp::as_text;
using transport::xhttp::guarded;

H2ServerSession& self(void* user) { return *static_cast<H2ServerSession*>(user); }


int begin_headers_cb(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  return guarded([&] { return self(user).on_begin_headers(*frame); });
}
int header_cb(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
              const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
  return guarded([&] { return self(user).on_header(*frame, as_text(name, namelen), as_text(value, valuelen)); });
}
int frame_recv_cb(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  return guarded([&] { return self(user).on_frame_recv(*frame); });
}
int data_chunk_cb(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len,
                  void* user) {
  return guarded([&] { return self(user).on_data_chunk(id, {data, len}); });
}
int stream_close_cb(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
  return guarded([&] { return self(user).on_stream_close(id); });
}
ssize_t read_body_cb(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                     std::uint32_t* flags, nghttp2_data_source* source, void* user) {
  try {
    return self(user).read_body(*static_cast<ServerStream*>(source->ptr), buf, length, flags);
  } catch (const std::exception&) {
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
}

}  // namespace

bool H2ServerSession::init() {
  nghttp2_session_callbacks* cbs = nullptr;
  if (nghttp2_session_callbacks_new(&cbs) != 0) return false;
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, begin_headers_cb);
  nghttp2_session_callbacks_set_on_header_callback(cbs, header_cb);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, frame_recv_cb);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, data_chunk_cb);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, stream_close_cb);
  const int rv = nghttp2_session_server_new(&session_, cbs, this);
  nghttp2_session_callbacks_del(cbs);
  if (rv != 0) return false;
  const std::array<nghttp2_settings_entry, 2> settings = {
      nghttp2_settings_entry{.settings_id = NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, .value = 256},
      nghttp2_settings_entry{.settings_id = NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, .value = kStreamWindow}};
  return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size()) == 0 &&
         nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow) == 0;
}

void H2ServerSession::respond(ServerStream& s, std::uint16_t status) {
  if (s.responded_) return;
  s.responded_ = true;
  const std::string code = std::to_string(status);
  nghttp2_nv nv{.name = reinterpret_cast<std::uint8_t*>(const_cast<char*>(":status")),
                .value = reinterpret_cast<std::uint8_t*>(const_cast<char*>(code.data())),
                .namelen = 7,
                .valuelen = code.size(),
                .flags = NGHTTP2_NV_FLAG_NONE};
  const nghttp2_data_provider body{.source = {.ptr = &s}, .read_callback = read_body_cb};
  nghttp2_submit_response(session_, s.id(), &nv, 1, &body);
  wake();
}

void H2ServerSession::resume(ServerStream& s) {
  if (s.deferred_) {
    s.deferred_ = false;
    nghttp2_session_resume_data(session_, s.id());
  }
  wake();
}

ssize_t H2ServerSession::read_body(ServerStream& s, std::uint8_t* buf, std::size_t length,
                                   std::uint32_t* flags) {
  if (faulted_) {
    s.deferred_ = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  std::size_t n = 0;
  bool eof = false;
  if (s.source) {
    n = s.source({buf, length}, eof);
  } else {
    n = s.body_.take(buf, length);
    eof = s.body_ended_ && s.body_.empty();
  }
  if (eof) *flags |= NGHTTP2_DATA_FLAG_EOF;
  if (n == 0 && !eof) {
    s.deferred_ = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  if (n > 0 && (fault_ == NodeFault::Goaway || fault_ == NodeFault::AbruptClose)) fire_fault();
  return static_cast<ssize_t>(n);
}

// Queued after the DATA frame being built, so the client has some body
// bytes before the connection goes.
void H2ServerSession::fire_fault() {
  if (faulted_) return;
  faulted_ = true;
  if (fault_ == NodeFault::Goaway) {
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
  }
  if (pump_) pump_->stop();
}

int H2ServerSession::on_begin_headers(const nghttp2_frame& frame) {
  if (frame.hd.type == NGHTTP2_HEADERS && frame.headers.cat == NGHTTP2_HCAT_REQUEST)
    streams_.emplace(frame.hd.stream_id, std::make_unique<ServerStream>(*this, frame.hd.stream_id));
  return 0;
}

int H2ServerSession::on_header(const nghttp2_frame& frame, std::string_view name, std::string_view value) {
  auto* s = find(frame.hd.stream_id);
  if (!s || frame.hd.type != NGHTTP2_HEADERS) return 0;
  s->header_order.emplace_back(name);
  if (name == ":method") s->method = value;
  else if (name == ":scheme") s->scheme = value;
  else if (name == ":authority") s->authority = value;
  else if (name == ":path") s->path = value;
  else s->headers.emplace_back(name, value);
  return 0;
}

int H2ServerSession::on_frame_recv(const nghttp2_frame& frame) {
  auto* s = find(frame.hd.stream_id);
  if (!s || faulted_) return 0;
  if (frame.hd.type == NGHTTP2_HEADERS && frame.headers.cat == NGHTTP2_HCAT_REQUEST) handler_.on_request(*s);
  if ((frame.hd.type == NGHTTP2_HEADERS || frame.hd.type == NGHTTP2_DATA) &&
      (frame.hd.flags & NGHTTP2_FLAG_END_STREAM))
    handler_.on_request_end(*s);
  return 0;
}

int H2ServerSession::on_data_chunk(std::int32_t id, ByteView data) {
  if (auto* s = find(id); s && !faulted_) handler_.on_data(*s, data);
  return 0;
}

int H2ServerSession::on_stream_close(std::int32_t id) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return 0;
  handler_.on_close(*it->second);
  streams_.erase(it);
  return 0;
}

void ServerStream::respond(std::uint16_t status) { session_.respond(*this, status); }

void ServerStream::write(ByteView data) {
  if (data.empty()) return;
  Bytes copy(data.size());
  std::memcpy(copy.data(), data.data(), data.size());
  body_.push(std::move(copy));
  session_.resume(*this);
}

void ServerStream::resume() { session_.resume(*this); }

std::uint32_t ServerStream::peer_initial_window() const {
  return nghttp2_session_get_remote_settings(session_.native(), NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE);
}

std::int32_t ServerStream::peer_connection_window() const {
  return nghttp2_session_get_remote_window_size(session_.native());
}

void ServerStream::end() {
  body_ended_ = true;
  session_.resume(*this);
}

void EchoHandler::on_request(ServerStream& stream) {
  if (stream.method != "POST" || stream.path != "/") {
    stream.respond(404);
    stream.end();
    return;
  }
  stream.respond(200);
}

void EchoHandler::on_data(ServerStream& stream, ByteView data) {
  if (stream.method == "POST" && stream.path == "/") stream.write(data);
}

void EchoHandler::on_request_end(ServerStream& stream) { stream.end(); }

asio::awaitable<void> serve_h2(transport::tls::TlsAsyncStream stream, H2Handler& handler, NodeFault fault) {
  H2ServerSession session(handler, fault);
  if (!session.init()) co_return;
  H2Pump pump(session.native(), stream, co_await asio::this_coro::executor);
  session.set_pump(&pump);
  const auto error = co_await pump.run();
  session.set_pump(nullptr);
  if (error) log::debug("quenvex::testbed", "[node] HTTP/2 connection ended: {}", error->display());
  if (fault == NodeFault::Goaway && session.faulted()) {
    // Keep the connection open after the GOAWAY until the client leaves.
    while (true) {
      auto chunk = co_await stream.read_chunk();
      if (!chunk || chunk->empty()) break;
    }
  }
  stream.close();
}

}  // namespace quenvex::testbed
