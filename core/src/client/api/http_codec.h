#pragma once
// The HTTP/1.1 request the API client writes and the response it accepts,
// and the checks of what the caller hands in. Pure functions over bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/api/api_error.h"
#include "crypto/bytes.h"

namespace quenvex::client::api {

// Head and body together, as received.
inline constexpr std::size_t kMaxResponseBytes = 1'048'576;
inline constexpr std::size_t kMaxExtraHeaderBytes = 4096;

struct HttpResponse {
  std::uint16_t status = 0;
  Bytes body;
};

// Method: letters, "_" and "-", at least one. Path: starts with "/", no CR
// or LF. Both fail with a Protocol error.
ApiResult<void> validate_http_request_parts(std::string_view method, std::string_view path);

// The caller's header lines ("Name: value" separated by CR LF): token names,
// no control bytes in values, at most kMaxExtraHeaderBytes in all.
ApiResult<void> validate_extra_headers(std::string_view header_lines);

// The request bytes: request line, the client's own headers, the caller's
// lines, an empty line and the body. Inputs are validated beforehand.
Bytes encode_http_request(std::string_view method, std::string_view path, std::string_view host,
                          ByteView body, std::string_view header_lines);

// Status and body of a whole response. Only Content-Length and
// Transfer-Encoding are looked at; chunked bodies are refused.
ApiResult<HttpResponse> decode_http_response(ByteView response);

// Unsigned decimal with an optional leading "+", as the response's numbers
// are read; the error is the parser's text ("invalid digit found in string").
std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text, std::uint64_t max);

// Nullopt for valid UTF-8, else the decoder's text
// ("invalid utf-8 sequence of 1 bytes from index 3").
std::optional<std::string> utf8_error(ByteView bytes);

}  // namespace quenvex::client::api
