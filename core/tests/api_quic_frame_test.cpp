/*
 * Checks the byte layout of request frames and the strict parsing of response frames. A request is
 * a 2-byte big-endian path length, a 4-byte body length, the path and the body; a response is a
 * 2-byte status, a 4-byte body length and the body.
 */
#include <gtest/gtest.h>

#include "client/api/quic_api_frame.h"
#include "test_support.h"

namespace quenvex::client::api {
namespace {

class QuicApiFrame : public ::testing::Test {};

TEST_F(QuicApiFrame, RequestFrameLayoutAndLimits) {
  EXPECT_EQ(to_hex(encode_request("/v1", as_bytes("{}")).value()),
            "000300000002"
            "2f7631"
            "7b7d");
  EXPECT_EQ(to_hex(encode_request("/", {}).value()),
            "000100000000"
            "2f");
  // The path length field has two bytes, so 65535 is the longest path and yields a 6 + 65535 byte
  // frame; one byte more is refused.
  const std::string longest(65535, 'p');
  auto frame = encode_request(longest, {});
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), 6u + 65535u);
  EXPECT_EQ(to_hex(ByteView(*frame).first(2)), "ffff");
  EXPECT_EQ(encode_request(longest + "p", {}).error().display(), "api protocol error: path is too long");
}

TEST_F(QuicApiFrame, ResponseFrameMustBeExact) {
  struct Case {
    std::string hex, error;
    std::uint16_t status = 0;
    std::string body;
  } cases[] = {
      {"00c8000000026f6b", "", 200, "ok"},
      {"00cc00000000", "", 204, ""},
      {"00cc000000", "response too short"},
      {"", "response too short"},
      {"00c8000000026f6b21", "response length mismatch"},  // a byte after the body
      {"00c8000000036f6b", "response length mismatch"},
      {"00c8ffffffff", "response length mismatch"},
  };
  // The frame must be at least 6 bytes, and the declared length must equal the bytes left: 00c8
  // gives status 200, and a declared 3 against 2 bytes present fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    auto r = decode_response(test::hex(c.hex));
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), "api protocol error: " + c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(std::string(r->body.begin(), r->body.end()), c.body);
  }
}

}  // namespace
}  // namespace quenvex::client::api
