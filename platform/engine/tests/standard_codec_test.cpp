// Values survive encoding and decoding unchanged, in kind too, and the bytes
// are the standard codec's.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec_test_support.h"
#include "engine/standard_codec.h"

namespace quenvex::engine {
namespace {

using test::hex;
using test::toHex;

struct RoundTrip {
  const char* name;
  EncodableValue value;
};

std::vector<RoundTrip> roundTrips() {
  constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  return {
      {"null", EncodableValue()},
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"int32 max", std::int64_t{i32max}},
      {"int32 min", std::int64_t{i32min}},
      {"just above int32", std::int64_t{i32max} + 1},
      {"just below int32", std::int64_t{i32min} - 1},
      {"int64 max", i64max},
      {"int64 min", i64min},
      {"double", 3.25},
      {"negative zero", -0.0},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"NaN", std::numeric_limits<double>::quiet_NaN()},
      {"empty string", std::string()},
      {"unicode string", "Привет, 世界 👋"},
      {"long string", std::string(70000, 'q')},
      {"empty bytes", ByteList{}},
      {"bytes", ByteList{0, 1, 0x7f, 0x80, 0xff}},
      {"int32 list", Int32List{0, -1, i32max, i32min}},
      {"empty int32 list", Int32List{}},
      {"int64 list", Int64List{0, i64max, i64min}},
      {"double list", Float64List{0.5, -1e300, std::numeric_limits<double>::denorm_min()}},
      {"empty list", EncodableList{}},
      {"empty map", EncodableMap{}},
      {"mixed list", EncodableList{EncodableValue(), 1, 2.5, "three", ByteList{4}, EncodableList{}}},
      {"map with any keys",
       EncodableMap{{"text", 1}, {7, "seven"}, {EncodableValue(), true}, {ByteList{1, 2}, Float64List{1.0}},
                    {EncodableList{1, 2}, EncodableMap{{"inner", Int64List{1}}}}}},
      {"nested maps and lists",
       EncodableMap{{"servers", EncodableList{EncodableMap{{"host", "a"}, {"port", 443}},
                                              EncodableMap{{"host", "b"}, {"weight", 0.75}}}}}},
  };
}

TEST(StandardCodec, EveryKindRoundTripsAndKeepsItsKind) {
  for (const auto& c : roundTrips()) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = encodeValue(c.value);
    auto decoded = decodeValue(bytes);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->index(), c.value.index());
    EXPECT_EQ(*decoded, c.value);
    EXPECT_EQ(encodeValue(*decoded), bytes);
  }
}

TEST(StandardCodec, AlignmentCountsFromTheMessageStartAtEveryOffset) {
  // A prefix of 0..8 one-byte values shifts the double and the typed lists
  // through every residue of 8; each must still decode to itself.
  const std::vector<EncodableValue> aligned = {1.0 / 3, Float64List{2.0, -0.5}, Int64List{-7, 1LL << 40},
                                               Int32List{5, -5}};
  for (std::size_t prefix = 0; prefix <= 8; ++prefix) {
    for (const auto& value : aligned) {
      SCOPED_TRACE(testing::Message() << "prefix " << prefix << " kind " << value.index());
      EncodableList list(prefix, EncodableValue(true));
      list.push_back(value);
      list.push_back("after");
      const Bytes bytes = encodeValue(list);
      auto decoded = decodeValue(bytes);
      ASSERT_TRUE(decoded) << decoded.error().text();
      EXPECT_EQ(*decoded, EncodableValue(list));
    }
  }
}

// Expected bytes from an independent encoder (python3):
//   def size(n): return bytes([n]) if n < 254 else (b'\xfe' + struct.pack('<H', n) if n <= 0xffff
//                                                   else b'\xff' + struct.pack('<I', n))
//   def pad(buf, a): buf += b'\0' * (-len(buf) % a)
//   int: 3 + '<i' when it fits, else 4 + '<q'; float: 6, pad(8), '<d'; str: 7, size, utf-8;
//   bytes: 8, size, data; int32/int64/float64 lists: 9/10/11, size, pad(4/8/8), items;
//   list: 12, size, items; dict: 13, size, key, value...
TEST(StandardCodec, BytesMatchAnIndependentEncoder) {
  struct Known {
    const char* name;
    EncodableValue value;
    const char* hex;
  };
  const Known known[] = {
      {"int32 max", std::int64_t{2147483647}, "03ffffff7f"},
      {"int32 min - 1", std::int64_t{-2147483649LL}, "04ffffff7fffffffff"},
      {"double", 1.5, "0600000000000000000000000000f83f"},
      {"string", "h\xc3\xa9llo", "070668c3a96c6c6f"},
      {"bytes", ByteList{1, 2, 3}, "0803010203"},
      {"int32 list", Int32List{1, -1}, "0902000001000000ffffffff"},
      {"int64 list", Int64List{1LL << 40}, "0a010000000000000000000000010000"},
      {"double list", Float64List{0.25}, "0b01000000000000000000000000d03f"},
      {"list", EncodableList{1, 1.5, "a"}, "0c03030100000006000000000000f83f070161"},
      {"map", EncodableMap{{7, EncodableList{EncodableValue(), true}}, {"k", ByteList{0xff}}},
       "0d0203070000000c02000107016b0801ff"},
      {"nested empty lists", EncodableList{EncodableList{EncodableList{}}}, "0c010c010c00"},
  };
  for (const auto& k : known) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(toHex(encodeValue(k.value)), k.hex);
    auto decoded = decodeValue(hex(k.hex));
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, k.value);
  }
}

TEST(StandardCodec, SizesTakeOneThreeOrFiveBytes) {
  // python3: enc('x' * 254)[:5] and enc(b'\0' * 65536)[:7]
  EXPECT_EQ(toHex(encodeValue(std::string(253, 'x'))).substr(0, 4), "07fd");
  EXPECT_EQ(toHex(encodeValue(std::string(254, 'x'))).substr(0, 10), "07fefe0078");
  EXPECT_EQ(toHex(encodeValue(ByteList(65535))).substr(0, 8), "08feffff");
  EXPECT_EQ(toHex(encodeValue(ByteList(65536))).substr(0, 14), "08ff0000010000");
}

}  // namespace
}  // namespace quenvex::engine
