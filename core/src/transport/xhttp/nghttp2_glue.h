#pragma once
// What both HTTP/2 roles (the client carrier and the testbed's server) share
// at the nghttp2 boundary: one callback table, header entries, and the
// receive windows announced at the start.
#include <cstdint>
#include <string_view>

#include <nghttp2/nghttp2.h>

#include "crypto/bytes.h"
#include "runtime/guarded.h"

namespace quenvex::transport::xhttp {

inline std::string_view as_text(const std::uint8_t* p, std::size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

// A header entry pointing into `name` and `value`, which must outlive its use.
inline nghttp2_nv header_entry(std::string_view name, std::string_view value) {
  return nghttp2_nv{
      .name = reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
      .value = reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())),
      .namelen = name.size(),
      .valuelen = value.size(),
      .flags = NGHTTP2_NV_FLAG_NONE,
  };
}

// Queues SETTINGS (`max_streams` when set, then the stream window) and opens
// the connection window, both from peer_constants.h. 0 or an nghttp2 error.
int announce_windows(nghttp2_session* session, std::uint32_t max_streams = 0);

enum class H2Role { Client, Server };

// The callback table of a role. `Session` answers on_begin_headers,
// on_header, on_frame_recv, on_data_chunk, on_stream_close and read_body for
// its `Stream` type; every trampoline runs guarded, so nothing thrown
// crosses into nghttp2.
template <typename Session, typename Stream>
class Nghttp2Callbacks {
 public:
  // A session of `role` calling back into `owner`; `options` may be null.
  static int new_session(nghttp2_session** out, Session& owner, H2Role role,
                         const nghttp2_option* options = nullptr) {
    nghttp2_session_callbacks* table = nullptr;
    if (int rv = nghttp2_session_callbacks_new(&table); rv != 0) return rv;
    nghttp2_session_callbacks_set_on_begin_headers_callback(table, begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(table, header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(table, frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(table, data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(table, stream_close);
    const int rv = role == H2Role::Client ? nghttp2_session_client_new2(out, table, &owner, options)
                                          : nghttp2_session_server_new2(out, table, &owner, options);
    nghttp2_session_callbacks_del(table);
    return rv;
  }

  // A body read from `stream` through Session::read_body.
  static nghttp2_data_provider body_of(Stream& stream) {
    return nghttp2_data_provider{.source = {.ptr = &stream}, .read_callback = read_body};
  }

 private:
  static Session& self(void* user) { return *static_cast<Session*>(user); }

  static int begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    return runtime::guarded<NGHTTP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(user).on_begin_headers(*frame); });
  }
  static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                    std::size_t namelen, const std::uint8_t* value, std::size_t valuelen, std::uint8_t,
                    void* user) {
    return runtime::guarded<NGHTTP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(user).on_header(*frame, as_text(name, namelen), as_text(value, valuelen)); });
  }
  static int frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    return runtime::guarded<NGHTTP2_ERR_CALLBACK_FAILURE>([&] { return self(user).on_frame_recv(*frame); });
  }
  static int data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                        std::size_t len, void* user) {
    return runtime::guarded<NGHTTP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(user).on_data_chunk(stream_id, ByteView(data, len)); });
  }
  static int stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* user) {
    return runtime::guarded<NGHTTP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(user).on_stream_close(stream_id, error_code); });
  }
  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void* user) {
    return runtime::guarded<NGHTTP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(user).read_body(*static_cast<Stream*>(source->ptr), buf, length, flags); });
  }
};

}  // namespace quenvex::transport::xhttp
