/*
 * Builds the QUIC API request frame and splits the response frame, through two helpers that write
 * or read big-endian integers of a fixed byte width. A response is accepted only when its body is
 * exactly as long as its header says.
 */
#include "client/api/quic_api_frame.h"

#include <limits>

namespace quenvex::client::api {
namespace {

// Writes the low `width` bytes of `value`, most significant first; for example, 300 with width 2
// gives 0x01 0x2C.
void put_be(Bytes& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get_be(ByteView in, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | in[i];
  return value;
}

}  // namespace

ApiResult<Bytes> encode_request(std::string_view path, ByteView body) {
  if (path.size() > std::numeric_limits<std::uint16_t>::max())
    return std::unexpected(ApiError::protocol("path is too long"));
  if (body.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(ApiError::protocol("body is too large"));
  Bytes frame;
  frame.reserve(kFrameHeaderBytes + path.size() + body.size());
  put_be(frame, path.size(), 2);
  put_be(frame, body.size(), 4);
  frame.insert(frame.end(), path.begin(), path.end());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

ApiResult<HttpResponse> decode_response(ByteView frame) {
  // Checked first so the get_be calls below never read past the frame.
  if (frame.size() < kFrameHeaderBytes) return std::unexpected(ApiError::protocol("response too short"));
  const auto status = static_cast<std::uint16_t>(get_be(frame, 2));
  const std::uint64_t length = get_be(frame.subspan(2), 4);
  if (frame.size() - kFrameHeaderBytes != length)
    return std::unexpected(ApiError::protocol("response length mismatch"));
  auto body = frame.subspan(kFrameHeaderBytes);
  return HttpResponse{status, Bytes(body.begin(), body.end())};
}

}  // namespace quenvex::client::api
