// The method envelope: calls and the three kinds of answer.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "engine/method_codec.h"

namespace quenvex::engine {
namespace {

using test::hex;
using test::toHex;

// Compares the encoded call with bytes from an independent encoder, then checks that decoding
// those bytes gives back an equal name and argument.
TEST(MethodCodec, CallCarriesNameAndArgument) {
  const MethodCall call{"status", EncodableMap{{"a", 1.0}}};
  // python3: enc('status') + enc({'a': 1.0}); the double is aligned within the whole call.
  EXPECT_EQ(toHex(encodeMethodCall(call)), "07067374617475730d01070161060000000000000000f03f");
  auto decoded = decodeMethodCall(encodeMethodCall(call));
  // ASSERT stops the test before the error result is dereferenced; the streamed text shows why
  // decoding failed.
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded, call);
}

// The two error cases cover both optional parts: a message with no details, and no message
// (nullopt) with details.
TEST(MethodCodec, EveryKindOfAnswerRoundTrips) {
  const std::pair<const char*, MethodResponse> responses[] = {
      {"value", MethodSuccess{Float64List{2.0}}},
      {"null value", MethodSuccess{}},
      {"error with message", MethodError{"permission_denied", "denied", {}}},
      {"error without message, with details", MethodError{"token_failed", std::nullopt, EncodableMap{{"n", 1}}}},
      {"not implemented", MethodNotImplemented{}},
  };
  for (const auto& [name, response] : responses) {
    // All cases share one loop, so the trace names the case in any failure.
    SCOPED_TRACE(name);
    auto decoded = decodeResponse(encodeResponse(response));
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, response);
  }
}

// Checks each envelope helper byte for byte against the independent encoder.
TEST(MethodCodec, EnvelopesMatchAnIndependentEncoder) {
  // python3: b'\0' + enc(float64 list [2.0]); b'\1' + enc('permission_denied') + enc('denied') + enc(None)
  EXPECT_EQ(toHex(encodeSuccessEnvelope(Float64List{2.0})), "000b0100000000000000000000000040");
  EXPECT_EQ(toHex(encodeErrorEnvelope({"permission_denied", "denied", {}})),
            "0107117065726d697373696f6e5f64656e696564070664656e69656400");
  // Not implemented encodes to no bytes at all; with the round trip above, this means
  // decodeResponse reads an empty reply as that answer.
  EXPECT_TRUE(encodeResponse(MethodNotImplemented{}).empty());
}

// A part of the wrong type is BadEnvelope, a missing part is Truncated and an extra part is
// TrailingBytes, for replies and calls alike.
TEST(MethodCodec, MalformedEnvelopesAreCodecErrors) {
  struct Case {
    const char* name;
    const char* hex;
    CodecErrorKind kind;
  };
  const Case replies[] = {
      {"unknown envelope byte", "0200", CodecErrorKind::BadEnvelope},
      {"success without a value", "00", CodecErrorKind::Truncated},
      {"success with a second value", "000000", CodecErrorKind::TrailingBytes},
      {"error code not a string", "01030100000000", CodecErrorKind::BadEnvelope},
      {"error message neither string nor null", "0107016301", CodecErrorKind::BadEnvelope},
      {"error without details", "0107016300", CodecErrorKind::Truncated},
      {"error with a fourth part", "010701630000 00", CodecErrorKind::TrailingBytes},
  };
  for (const auto& c : replies) {
    SCOPED_TRACE(c.name);
    std::string text = c.hex;
    // Spaces in a case only mark where a part begins and are stripped before decoding.
    std::erase(text, ' ');
    auto decoded = decodeResponse(hex(text));
    // ASSERT_FALSE guards the read of error() below.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, c.kind) << decoded.error().text();
  }
  // Unlike a reply, an empty call is Truncated, not a valid message.
  const Case calls[] = {
      {"name not a string", "0000", CodecErrorKind::BadEnvelope},
      {"no argument", "070161", CodecErrorKind::Truncated},
      {"two arguments", "0701610000", CodecErrorKind::TrailingBytes},
      {"empty", "", CodecErrorKind::Truncated},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    auto decoded = decodeMethodCall(hex(c.hex));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, c.kind) << decoded.error().text();
  }
}

}  // namespace
}  // namespace quenvex::engine
