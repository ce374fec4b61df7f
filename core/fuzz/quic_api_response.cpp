// decode_response over a whole QUIC API response stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "client/api/quic_api_frame.h"
#include "fuzz_check.h"

using namespace quenvex;
using namespace quenvex::client::api;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The stream is read to at most this many bytes before it is decoded.
  if (size > kMaxResponseBytes) return -1;
  auto decoded = decode_response(ByteView(data, size));
  if (!decoded) {
    FUZZ_CHECK(decoded.error().kind() == ApiError::Kind::Protocol);
    return 0;
  }
  FUZZ_CHECK(size >= kFrameHeaderBytes);
  FUZZ_CHECK(decoded->body.size() == size - kFrameHeaderBytes);
  FUZZ_CHECK(decoded->status == ((data[0] << 8) | data[1]));
  const std::uint64_t stated = (std::uint64_t{data[2]} << 24) | (data[3] << 16) | (data[4] << 8) | data[5];
  FUZZ_CHECK(stated == decoded->body.size());
  FUZZ_CHECK(std::equal(decoded->body.begin(), decoded->body.end(), data + kFrameHeaderBytes));
  return 0;
}
