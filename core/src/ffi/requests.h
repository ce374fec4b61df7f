#pragma once
// The two request functions of the C interface, behind the exports. Tests
// call them with a run loop that steps a manual clock; the exports pass
// run_flat_out. Argument checks, outcome codes and log lines live here, so
// both go through one code path.
#include <cstddef>
#include <cstdint>

#include "ffi/context.h"
#include "ffi/request_runtime.h"

namespace quenvex::ffi {

struct HttpRequestArgs {
  const char* method = nullptr;
  const char* path = nullptr;
  const std::uint8_t* body = nullptr;
  std::size_t body_len = 0;
  const char* header_lines = nullptr;
  bool force_quic = false;
};

struct QuicRequestArgs {
  const char* path = nullptr;
  const std::uint8_t* body = nullptr;
  std::size_t body_len = 0;
};

std::int32_t http_request_envelope(const quenvex_context* context, const HttpRequestArgs& args,
                                   std::uint8_t** out, std::size_t* out_len, const RunLoop& loop);
std::int32_t quic_request_envelope(const quenvex_context* context, const QuicRequestArgs& args,
                                   std::uint8_t** out, std::size_t* out_len, const RunLoop& loop);

}  // namespace quenvex::ffi
