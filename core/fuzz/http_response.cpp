// decode_http_response over a whole HTTP/1.1 response as the API client
// receives it (at most kMaxResponseBytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/api/http_codec.h"
#include "fuzz_check.h"

using namespace quenvex;
using namespace quenvex::client::api;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxResponseBytes) return -1;
  const ByteView input(data, size);
  auto decoded = decode_http_response(input);
  if (!decoded) {
    FUZZ_CHECK(decoded.error().kind() == ApiError::Kind::Protocol);
    return 0;
  }
  // The body is the bytes right after the head, within the bound.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto head_end = text.find("\r\n\r\n");
  FUZZ_CHECK(head_end != std::string_view::npos);
  const std::size_t body_start = head_end + 4;
  const auto& body = decoded->body;
  FUZZ_CHECK(body.size() <= kMaxResponseBytes);
  FUZZ_CHECK(body.size() <= size - body_start);
  FUZZ_CHECK(std::equal(body.begin(), body.end(), data + body_start));
  FUZZ_CHECK(!utf8_error(input.first(head_end)));

  // Bytes after the body never matter: the response cut right after its
  // body reads the same.
  auto cut = decode_http_response(input.first(body_start + body.size()));
  FUZZ_CHECK(cut && cut->status == decoded->status && cut->body == body);
  return 0;
}
