// The nghttp2 callback table both HTTP/2 roles share: every callback is
// wired, and whatever a callback body throws reaches nghttp2 as its callback
// failure instead of crossing into C.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "transport/xhttp/nghttp2_glue.h"

namespace quenvex::transport::xhttp {
namespace {

// Body carries nothing: it only fills the body type slot of Nghttp2Callbacks, and read_body
// ignores the one it is given.
struct Body {};

// Notes each callback that reaches it; throws in the one named `fails`.
struct Probe {
  std::string fails;
  std::vector<std::string> reached;

  // Every callback goes through step, so `reached` lists what arrived in order; the name is
  // recorded before the throw, so saw() is true even for the callback that failed.
  int step(const std::string& name) {
    reached.push_back(name);
    if (fails == name) throw std::runtime_error("thrown in " + name);
    return 0;
  }
  int on_begin_headers(const nghttp2_frame&) { return step("begin_headers"); }
  int on_header(const nghttp2_frame&, std::string_view, std::string_view) { return step("header"); }
  int on_frame_recv(const nghttp2_frame&) { return step("frame_recv"); }
  int on_data_chunk(std::int32_t, ByteView) { return step("data_chunk"); }
  int on_stream_close(std::int32_t, std::uint32_t) { return step("stream_close"); }
  // step runs before buf is touched, so a throw leaves the buffer alone; otherwise one byte 'x' is
  // written with EOF set, making the whole request body a single byte.
  ssize_t read_body(Body&, std::uint8_t* buf, std::size_t, std::uint32_t* flags) {
    step("read_body");
    buf[0] = 'x';
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return 1;
  }
  bool saw(const std::string& name) const {
    return std::find(reached.begin(), reached.end(), name) != reached.end();
  }
};

using ProbeCallbacks = Nghttp2Callbacks<Probe, Body>;

// Owns one nghttp2 session built from the probe's callback table; copying is deleted because two
// copies would both call nghttp2_session_del on the same session.
struct Session {
  Session(Probe& probe, H2Role role) { EXPECT_EQ(ProbeCallbacks::new_session(&native, probe, role), 0); }
  ~Session() { nghttp2_session_del(native); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  nghttp2_session* native = nullptr;
};

// Moves everything `from` has queued into `to`; the first nghttp2 error, or 0.
int pass(nghttp2_session* from, nghttp2_session* to) {
  Bytes wire;
  // mem_send hands out queued bytes in chunks until it returns 0; all of them are gathered so the
  // receiver gets the whole stream in one mem_recv call.
  for (;;) {
    const std::uint8_t* data = nullptr;
    const auto n = nghttp2_session_mem_send(from, &data);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) break;
    wire.insert(wire.end(), data, data + n);
  }
  // A negative result, such as NGHTTP2_ERR_CALLBACK_FAILURE from a throwing server callback, is
  // returned as is; a count of consumed bytes becomes 0.
  const auto rv = nghttp2_session_mem_recv(to, wire.data(), wire.size());
  return rv < 0 ? static_cast<int>(rv) : 0;
}

// A request with a one-byte body, then its reset, from client to server.
int exchange(Probe& client_probe, Probe& server_probe) {
  Session client(client_probe, H2Role::Client);
  Session server(server_probe, H2Role::Server);
  // A nonzero result from announce_windows ends the exchange before any request is made.
  if (int rv = announce_windows(client.native)) return rv;
  Body body;
  const std::array nva = {header_entry(":method", "POST"), header_entry(":scheme", "https"),
                          header_entry(":authority", "cdn.example.net"), header_entry(":path", "/")};
  // nghttp2 pulls the request body through this provider during the first pass's mem_send, which
  // is where the client's read_body runs.
  const nghttp2_data_provider provider = ProbeCallbacks::body_of(body);
  const auto id = nghttp2_submit_request(client.native, nullptr, nva.data(), nva.size(), &provider, nullptr);
  // nghttp2_submit_request answers either a negative error code or the new stream's id, which the
  // reset below needs.
  if (id < 0) return id;
  if (int rv = pass(client.native, server.native)) return rv;
  // The reset reaches the server only in the second pass and closes its stream, which is what
  // brings stream_close; if the first pass failed, the reset is never sent.
  if (int rv = nghttp2_submit_rst_stream(client.native, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL)) return rv;
  return pass(client.native, server.native);
}

TEST(Nghttp2Glue, EveryCallbackOfTheTableIsReached) {
  Probe client, server;
  EXPECT_EQ(exchange(client, server), 0);
  EXPECT_TRUE(client.saw("read_body"));
  for (const char* name : {"begin_headers", "header", "frame_recv", "data_chunk", "stream_close"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(server.saw(name));
  }
}

// In each case only one probe throws. read_body fails inside the client's mem_send and the other
// five inside the server's mem_recv, and both paths must end in NGHTTP2_ERR_CALLBACK_FAILURE.
TEST(Nghttp2Glue, AThrowingCallbackBecomesTheCallbackFailure) {
  const struct {
    const char* callback;
    bool on_client;
  } cases[] = {
      {"begin_headers", false}, {"header", false},       {"frame_recv", false},
      {"data_chunk", false},    {"stream_close", false}, {"read_body", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callback);
    Probe client, server;
    (c.on_client ? client : server).fails = c.callback;
    EXPECT_EQ(exchange(client, server), NGHTTP2_ERR_CALLBACK_FAILURE);
    // The callback must have been reached, so the failure comes from its throw and not from the
    // exchange stopping earlier.
    EXPECT_TRUE((c.on_client ? client : server).saw(c.callback));
  }
}

}  // namespace
}  // namespace quenvex::transport::xhttp
