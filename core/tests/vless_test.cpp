// Exact bytes of the VLESS request header and the response parser.
#include <gtest/gtest.h>

#include "proxy/vless/vless.h"
#include "test_support.h"

namespace quenvex::proxy::vless {
namespace {
using test::hex;

// The expected header opens with version byte 00 and then these 16 ID bytes.
const UserId kId = test::hex_array<16>("00112233445566778899aabbccddeeff");
const std::string kPrefix =
    "00"
    "00112233445566778899aabbccddeeff";

TEST(Vless, EncodesEachAddressTypeAndCommand) {
  struct Case {
    std::string name;
    VlessCommand cmd;
    std::string host;
    std::uint16_t port;
    std::string payload, addons, expected_after_prefix;
  };
  // UDP ends with a 2-byte payload length and the payload (empty gives 0000, "abcd" gives
  // 0002abcd), while a TCP payload follows with no length. Brackets are stripped from IPv6 text,
  // and a domain is written as a length byte and its bytes with case kept.
  const Case cases[] = {
      {"tcp ipv4", VlessCommand::Tcp, "127.0.0.1", 443, "", "",
       "00"
       "01"
       "01bb"
       "01"
       "7f000001"},
      {"udp ipv4 empty payload", VlessCommand::Udp, "127.1.1.1", 53, "", "",
       "00"
       "02"
       "0035"
       "01"
       "7f010101"
       "0000"},
      {"udp with payload", VlessCommand::Udp, "127.8.8.8", 53, "abcd", "",
       "00"
       "02"
       "0035"
       "01"
       "7f080808"
       "0002"
       "abcd"},
      {"ipv6 bracketed", VlessCommand::Tcp, "[::1]", 80, "", "",
       "00"
       "01"
       "0050"
       "03"
       "00000000000000000000000000000001"},
      {"ipv6 bare", VlessCommand::Tcp, "::1", 80, "", "",
       "00"
       "01"
       "0050"
       "03"
       "00000000000000000000000000000001"},
      {"brackets stripped repeatedly", VlessCommand::Tcp, "[[::1]]", 80, "", "",
       "00"
       "01"
       "0050"
       "03"
       "00000000000000000000000000000001"},
      {"domain keeps case", VlessCommand::Tcp, "Api.Example", 443, "", "",
       "00"
       "01"
       "01bb"
       "02"
       "0b"
       "4170692e4578616d706c65"},
      {"tcp payload and addons", VlessCommand::Tcp, "a", 1, "ff", "1020",
       "02"
       "1020"
       "01"
       "0001"
       "02"
       "01"
       "61"
       "ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Payloads and addons are written as hex strings in the table and decoded here.
    auto out = encode_vless(kId, c.cmd, c.host, c.port, hex(c.payload), hex(c.addons));
    ASSERT_TRUE(out);
    EXPECT_EQ(to_hex(*out), kPrefix + c.expected_after_prefix);
  }
}

TEST(Vless, RefusesFieldsThatDoNotFit) {
  // The addons length is one byte, so 255 bytes are accepted and 256 are refused.
  const Bytes addons255(255, 1), addons256(256, 1);
  EXPECT_TRUE(encode_vless(kId, VlessCommand::Tcp, "a", 1, {}, addons255));
  auto long_addons = encode_vless(kId, VlessCommand::Tcp, "a", 1, {}, addons256);
  EXPECT_EQ(long_addons.error().display(), "addon data length 256 exceeds 255-byte limit");

  auto d255 = encode_vless(kId, VlessCommand::Tcp, std::string(255, 'x'), 1, {}, {});
  ASSERT_TRUE(d255);
  // Offset 22 is the domain length byte: 1 version + 16 ID + 1 addons length + 1 command + 2 port
  // + 1 type = 22.
  EXPECT_EQ((*d255)[22], 0xff);
  EXPECT_EQ(d255->size(), 23u + 255u);
  auto d256 = encode_vless(kId, VlessCommand::Tcp, std::string(256, 'x'), 1, {}, {});
  EXPECT_EQ(d256.error(), (VlessEncodeError{VlessEncodeError::Kind::DomainTooLong, 256}));
  EXPECT_EQ(d256.error().display(), "domain length 256 exceeds 255-byte limit");
  EXPECT_EQ(d256.error().debug(), "DomainTooLong(256)");

  // A datagram too long for the 16-bit length field is refused, not truncated.
  EXPECT_TRUE(encode_vless(kId, VlessCommand::Udp, "a", 1, Bytes(65535), {}));
  // 65535 bytes fit the 16-bit length field, but 65536 do not.
  EXPECT_EQ(encode_vless(kId, VlessCommand::Udp, "a", 1, Bytes(65536), {}).error().kind,
            VlessEncodeError::Kind::PayloadTooLong);
}

TEST(Vless, ParsesResponses) {
  // A response is a version byte, an addons length, the addons, then any payload; "0001104142"
  // reads as 00, 01, 10, then payload 4142.
  auto plain = parse_vless_response(hex("0000"));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->addons.empty());
  EXPECT_TRUE(plain->payload.empty());
  auto with = parse_vless_response(hex("0001104142"));
  ASSERT_TRUE(with);
  EXPECT_EQ(with->addons, hex("10"));
  EXPECT_EQ(with->payload, hex("4142"));

  struct Bad {
    std::string bytes, text, debug;
  };
  // "000210" declares two addon bytes but carries one. "ff" fails on its version before its length
  // is checked, while "00" with a good version fails as too short.
  const Bad bad[] = {
      {"", "buffer too short to contain a complete VLESS header", "BufferTooShort"},
      {"00", "buffer too short to contain a complete VLESS header", "BufferTooShort"},
      {"000210", "buffer too short to contain a complete VLESS header", "BufferTooShort"},
      {"0100", "unsupported VLESS version byte 0x01", "InvalidVersion(1)"},
      {"ff", "unsupported VLESS version byte 0xff", "InvalidVersion(255)"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE("bytes: " + b.bytes);
    auto r = parse_vless_response(hex(b.bytes));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), b.text);
    EXPECT_EQ(r.error().debug(), b.debug);
  }
}

TEST(Vless, AuthFailureCodesRoundTripTheirByte) {
  struct Case {
    std::uint8_t byte;
    VlessAuthFailureCode::Kind kind;
    std::string debug;
  };
  using K = VlessAuthFailureCode::Kind;
  // Known bytes map to named kinds. Any other byte, 0x00 included, is Unknown and keeps its value,
  // so 0x42 reads back as 0x42 and shows as Unknown(66).
  const Case cases[] = {{0x01, K::InvalidUuid, "InvalidUuid"},
                        {0x02, K::ExpiredUuid, "ExpiredUuid"},
                        {0x03, K::DeviceLimitExceeded, "DeviceLimitExceeded"},
                        {0x7f, K::Retryable, "Retryable"},
                        {0x00, K::Unknown, "Unknown(0)"},
                        {0x42, K::Unknown, "Unknown(66)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    auto code = VlessAuthFailureCode::from_byte(c.byte);
    EXPECT_EQ(code.kind(), c.kind);
    EXPECT_EQ(code.wire_byte(), c.byte);
    EXPECT_EQ(code.debug(), c.debug);
  }
  // Command debug names match the enumerator names.
  EXPECT_EQ(debug_name(VlessCommand::Tcp), "Tcp");
  EXPECT_EQ(debug_name(VlessCommand::Udp), "Udp");
}

}  // namespace
}  // namespace quenvex::proxy::vless
