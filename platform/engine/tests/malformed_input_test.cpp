// Malformed input is a codec error with its kind and place; never a crash or
// a read past the end (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "engine/standard_codec.h"

namespace quenvex::engine {
namespace {

using test::hex;

struct Malformed {
  const char* name;
  Bytes input;
  CodecErrorKind kind;
  std::size_t offset;
};

Bytes nested(std::size_t depth) {
  Bytes bytes;
  for (std::size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0x0c, 0x01});
  bytes.push_back(0x00);
  return bytes;
}

std::vector<Malformed> malformedInputs() {
  return {
      {"empty", {}, CodecErrorKind::Truncated, 0},
      {"int32 cut short", hex("03010203"), CodecErrorKind::Truncated, 1},
      {"int64 cut short", hex("04000000000000"), CodecErrorKind::Truncated, 1},
      {"double padding cut short", hex("060000"), CodecErrorKind::Truncated, 1},
      {"double cut short", hex("0600000000000000000000"), CodecErrorKind::Truncated, 8},
      {"unknown type byte", hex("0e"), CodecErrorKind::UnknownType, 0},
      {"large integer as text is not spoken", hex("050130"), CodecErrorKind::UnknownType, 0},
      {"type byte 255", hex("ff"), CodecErrorKind::UnknownType, 0},
      {"unknown type inside a list", hex("0c0203000000000e"), CodecErrorKind::UnknownType, 7},
      {"string longer than the input", hex("070561"), CodecErrorKind::SizePastEnd, 2},
      {"string size of 4 GiB", hex("07ffffffffff"), CodecErrorKind::SizePastEnd, 6},
      {"uint16 size cut short", hex("07fe01"), CodecErrorKind::Truncated, 2},
      {"uint32 size cut short", hex("08ff010000"), CodecErrorKind::Truncated, 2},
      {"byte list past the end", hex("080301"), CodecErrorKind::SizePastEnd, 2},
      {"int32 list past the end", hex("090200000100000002"), CodecErrorKind::SizePastEnd, 4},
      {"int64 list of a billion", hex("0aff00ca9a3b000000"), CodecErrorKind::SizePastEnd, 8},
      {"double list past the end", hex("0b0100000000000000"), CodecErrorKind::SizePastEnd, 8},
      {"list count past the end", hex("0c0300"), CodecErrorKind::SizePastEnd, 2},
      {"list element cut short", hex("0c020300"), CodecErrorKind::Truncated, 3},
      {"map count past the end", hex("0d020000"), CodecErrorKind::SizePastEnd, 2},
      {"map value cut short", hex("0d010003"), CodecErrorKind::Truncated, 4},
      {"trailing byte", hex("0000"), CodecErrorKind::TrailingBytes, 1},
      {"trailing bytes after a list", hex("0c00ffff"), CodecErrorKind::TrailingBytes, 2},
      {"nesting past the bound", nested(kMaxNesting + 1), CodecErrorKind::TooDeep, 2 * (kMaxNesting + 1)},
      {"invalid UTF-8", hex("0702c328"), CodecErrorKind::InvalidUtf8, 2},
      {"overlong UTF-8 slash", hex("0702c0af"), CodecErrorKind::InvalidUtf8, 2},
      {"UTF-8 surrogate", hex("0703eda080"), CodecErrorKind::InvalidUtf8, 2},
      {"UTF-8 past U+10FFFF", hex("0704f4908080"), CodecErrorKind::InvalidUtf8, 2},
      {"UTF-8 cut inside a character", hex("0702e282"), CodecErrorKind::InvalidUtf8, 2},
      {"duplicate map key", hex("0d02070161000701610100"), CodecErrorKind::DuplicateKey, 6},
      {"uint16 size below 254", hex("07fe0100" "61"), CodecErrorKind::NonCanonical, 1},
      {"uint32 size below 65536", hex("08ff01000000" "00"), CodecErrorKind::NonCanonical, 1},
      {"int64 form of a 32-bit value", hex("040100000000000000"), CodecErrorKind::NonCanonical, 0},
      {"non-zero padding", hex("0601000000000000000000000000f83f"), CodecErrorKind::NonCanonical, 8},
  };
}

TEST(MalformedInput, EachGivesItsCodecError) {
  for (const auto& m : malformedInputs()) {
    SCOPED_TRACE(m.name);
    auto decoded = decodeValue(m.input);
    ASSERT_FALSE(decoded) << "decoded where it must fail";
    EXPECT_EQ(decoded.error().kind, m.kind) << decoded.error().text();
    EXPECT_EQ(decoded.error().offset, m.offset) << decoded.error().text();
  }
}

TEST(MalformedInput, NestingUpToTheBoundIsAccepted) {
  auto decoded = decodeValue(nested(kMaxNesting));
  EXPECT_TRUE(decoded) << decoded.error().text();
}

TEST(MalformedInput, EveryPrefixOfAValidMessageIsTruncatedOrSizePastEnd) {
  const Bytes whole = encodeValue(EncodableMap{
      {"list", EncodableList{1, 2.5, Int32List{3}, Int64List{4}, Float64List{5}, ByteList{6}}},
      {std::int64_t{1} << 40, "text"}});
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    auto decoded = decodeValue(std::span(whole).first(length));
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().kind == CodecErrorKind::Truncated ||
                decoded.error().kind == CodecErrorKind::SizePastEnd)
        << decoded.error().text();
  }
}

TEST(MalformedInput, ErrorTextNamesKindAndPlace) {
  auto decoded = decodeValue(hex("0000"));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(), "codec error: trailing bytes at byte 1");
}

}  // namespace
}  // namespace quenvex::engine
