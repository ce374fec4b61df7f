// validate_extra_headers over the caller's header lines. What it accepts is
// written into the request head as it is, so an accepted text must not be
// able to end the head early or break a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/api/http_codec.h"
#include "fuzz_check.h"

using namespace quenvex;
using namespace quenvex::client::api;

namespace {

constexpr std::string_view kBody = "{\"k\":1}";

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view lines(reinterpret_cast<const char*>(data), size);
  auto valid = validate_extra_headers(lines);
  if (!valid) {
    FUZZ_CHECK(valid.error().kind() == ApiError::Kind::Protocol);
    FUZZ_CHECK(!lines.empty());
    return 0;
  }
  FUZZ_CHECK(size <= kMaxExtraHeaderBytes);
  if (lines.empty()) return 0;
  // Every byte below 0x20 but tab is refused, apart from the CR LF pairs that
  // separate lines.
  FUZZ_CHECK(count(lines, "\r\n") == count(lines, "\r") && count(lines, "\r") == count(lines, "\n"));
  FUZZ_CHECK(std::none_of(lines.begin(), lines.end(), [](char c) { return c == '\0' || c == 0x7F; }));

  const Bytes request = encode_http_request("POST", "/v1/x", "api.example", as_bytes(kBody), lines);
  const std::string_view text(reinterpret_cast<const char*>(request.data()), request.size());
  const auto head_end = text.find("\r\n\r\n");
  FUZZ_CHECK(head_end != std::string_view::npos && head_end + 4 + kBody.size() == text.size());
  // The request line and six own headers (a body brings Content-Type), then
  // the caller's lines: one head line each.
  const auto head = text.substr(0, head_end);
  FUZZ_CHECK(count(head, "\r\n") == 7 + count(lines, "\r\n"));
  FUZZ_CHECK(count(head, "\n") == count(head, "\r\n"));
  return 0;
}
