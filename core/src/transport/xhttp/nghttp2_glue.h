#pragma once
// Shared by the nghttp2 callback trampolines of both HTTP/2 roles.
#include <cstdint>
#include <exception>
#include <string_view>

#include <nghttp2/nghttp2.h>

namespace quenvex::transport::xhttp {

inline std::string_view as_text(const std::uint8_t* p, std::size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

// Runs a callback body; no exception may cross into nghttp2.
template <typename F>
int guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception&) {
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
}

}  // namespace quenvex::transport::xhttp
