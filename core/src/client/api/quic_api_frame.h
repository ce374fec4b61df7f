#pragma once
// The one request and one response the QUIC API exchange carries on its
// stream. Integers are big-endian.
//   request:  path length (2) | body length (4) | path | body
//   response: status (2) | body length (4) | body, nothing after it
#include <cstdint>
#include <string_view>

#include "client/api/api_error.h"
#include "client/api/http_codec.h"
#include "crypto/bytes.h"

namespace quenvex::client::api {

inline constexpr std::size_t kFrameHeaderBytes = 6;

// Protocol "path is too long" (65,536 bytes or more) before "body is too
// large" (2^32 bytes or more).
ApiResult<Bytes> encode_request(std::string_view path, ByteView body);

// Protocol "response too short" or "response length mismatch".
ApiResult<HttpResponse> decode_response(ByteView frame);

}  // namespace quenvex::client::api
