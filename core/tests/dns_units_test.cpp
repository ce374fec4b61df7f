// The resolver's parts without a network: names, ids, the query bytes, the
// decoder over hostile input, the cache's TTL rules, the error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dns/dns/answer_ips.h"
#include "dns/dns/cache_store.h"
#include "dns/dns/dns_error.h"
#include "dns/dns/dns_message.h"
#include "dns/dns/dns_name.h"
#include "dns/dns/exchange.h"
#include "dns/dns/resolver.h"
#include "test_support.h"

// Last: ldns/common.h defines `true` and `false` as macros when it has not
// seen <stdbool.h>.
#include <ldns/ldns.h>

namespace quenvex::dns {
namespace {

using namespace std::chrono_literals;

// --- names and ids -------------------------------------------------------

TEST(DnsName, NormalizesOrNamesTheFault) {
  struct Case {
    std::string host;
    // The normalized name always ends in exactly one dot.
    std::string expected;  // the name, or the error's display
  };
  // Spaces, tabs and newlines are trimmed, trailing dots collapse to one, and letter case is kept.
  // Names that are blank or only dots count as an empty host. An empty label between other
  // characters is a separate error. 63 is the longest label accepted. Five 60-byte labels take 5 ×
  // 61 + 1 = 306 wire bytes, over the 255-byte limit.
  const Case cases[] = {
      {"api.quenvex.test", "api.quenvex.test."},
      {"  api.quenvex.test..  ", "api.quenvex.test."},
      {"\tapi.quenvex.test.\n", "api.quenvex.test."},
      {"Mixed.CASE.test", "Mixed.CASE.test."},
      {"localhost", "localhost."},
      {"", "invalid DNS name: empty host"},
      {"   ", "invalid DNS name: empty host"},
      {"...", "invalid DNS name: empty host"},
      {" . . ", "invalid DNS name: Empty label"},
      {"a..b", "invalid DNS name: Empty label"},
      {std::string(64, 'a') + ".test", "invalid DNS name: Label length overflow"},
      {std::string(63, 'a') + ".test", std::string(63, 'a') + ".test."},
      {std::string(60, 'b') + "." + std::string(60, 'b') + "." + std::string(60, 'b') + "." +
           std::string(60, 'b') + "." + std::string(60, 'b'),
       "invalid DNS name: Domainname length overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("host: \"" + c.host + "\"");
    auto name = normalize_name(c.host);
    // Compares either the normalized name or the error display with the one expected string.
    EXPECT_EQ(name ? *name : name.error().display(), c.expected);
  }
}

TEST(DnsName, QueryIdIsAFixedFunctionOfNameTextAndType) {
  struct Case {
    std::string name;
    RecordType type;
    std::uint16_t id;
  };
  // From core/tests/fixtures/dns_query_kat.py.
  const Case cases[] = {
      {"abc.", RecordType::A, 0xE707},
      {"abc.", RecordType::AAAA, 0xE71A},
      {"api.quenvex.test.", RecordType::A, 0xDB79},
      {"api.quenvex.test.", RecordType::AAAA, 0xDB64},
      {"Mixed.Case.", RecordType::A, 0x5949},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + record_type_name(c.type));
    // The expected ids come from a separate script, so a change to the id function shows here.
    EXPECT_EQ(random_query_id({c.name, c.type}), c.id);
  }
  // No case folding: the letter case is part of the text.
  EXPECT_NE(random_query_id({"ABC.", RecordType::A}), random_query_id({"abc.", RecordType::A}));
}

// --- the query message ---------------------------------------------------

TEST(DnsQuery, BytesMatchAnIndependentEncoder) {
  struct Case {
    std::string name;
    RecordType type;
    std::string hex;
  };
  // From core/tests/fixtures/dns_query_kat.py (plain struct packing).
  const Case cases[] = {
      {"abc.", RecordType::A, "e70701000001000000000000036162630000010001"},
      {"abc.", RecordType::AAAA, "e71a010000010000000000000361626300001c0001"},
      {"api.quenvex.test.", RecordType::A,
       "db790100000100000000000003617069077175656e76657804746573740000010001"},
      {"api.quenvex.test.", RecordType::AAAA,
       "db640100000100000000000003617069077175656e766578047465737400001c0001"},
      {"Mixed.Case.", RecordType::A, "594901000001000000000000054d6978656404436173650000010001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + record_type_name(c.type));
    DnsQuestion q{c.name, c.type};
    // The query uses the id random_query_id gives, so the id is the first four hex digits of each
    // expected message.
    auto query = build_query(q, random_query_id(q));
    ASSERT_TRUE(query) << query.error();
    auto wire = encode_message(*query);
    // Both building and encoding can fail, and the ASSERTs print the error text.
    ASSERT_TRUE(wire) << wire.error();
    EXPECT_EQ(to_hex(*wire), c.hex);
  }
}

// --- decoding hostile responses ------------------------------------------

// A response to "abc." A with the given answer records (owner: a pointer
// to the question's name).
Bytes response_with(const std::vector<std::pair<std::uint16_t, Bytes>>& answers, std::uint8_t rcode = 0) {
  Bytes out = test::hex("123481800001000000000000036162630000010001");
  // Byte 3 is the low flags byte, whose low four bits are the rcode.
  out[3] = static_cast<std::uint8_t>(0x80 | rcode);
  // Byte 7 is the low byte of the answer count, so this helper supports at most 255 answers.
  out[7] = static_cast<std::uint8_t>(answers.size());
  for (const auto& [type, data] : answers) {
    // Each record head is a compression pointer to offset 12 (where the question name starts), the
    // type in big-endian, class 1, a fixed TTL, and the data length in big-endian. The length
    // comes from `data`, so wrong-sized address data still matches its length field.
    const Bytes head = {0xC0,
                        0x0C,
                        static_cast<std::uint8_t>(type >> 8),
                        static_cast<std::uint8_t>(type),
                        0x00,
                        0x01,
                        0x00,
                        0x00,
                        0x01,
                        0x2C,
                        static_cast<std::uint8_t>(data.size() >> 8),
                        static_cast<std::uint8_t>(data.size())};
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

std::vector<std::string> ips_or_error(ByteView wire) {
  auto message = decode_message(wire);
  // A decode failure becomes one string carrying the decoder's own text.
  if (!message) return {"error: " + message.error()};
  std::vector<std::string> out;
  for (const auto& ip : extract_answer_ips(*message)) out.push_back(ip.to_string());
  return out;
}

TEST(DnsAnswer, TakesAddressRecordsOfTheRightSizeOnly) {
  const Bytes v4 = {127, 0, 0, 7};
  const Bytes v6 = test::hex("00000000000000000000000000000001");
  const Bytes alias = {5, 'a', 'l', 'i', 'a', 's', 0xC0, 0x0C};
  struct Case {
    std::string label;
    std::vector<std::pair<std::uint16_t, Bytes>> answers;
    std::vector<std::string> expected;
  };
  // Only A with 4 bytes and AAAA with 16 bytes are taken. Wrong-sized records are skipped while
  // the others are kept. CNAMEs are skipped and owner names are not checked. Duplicates survive
  // extraction; in the scripted tests they do not reach the result.
  const Case cases[] = {
      {"one A", {{1, v4}}, {"127.0.0.7"}},
      {"A and AAAA in order", {{28, v6}, {1, v4}}, {"::1", "127.0.0.7"}},
      {"CNAME skipped, owners not compared", {{5, alias}, {1, v4}}, {"127.0.0.7"}},
      {"same A twice stays twice here", {{1, v4}, {1, v4}}, {"127.0.0.7", "127.0.0.7"}},
      {"A of 5 bytes", {{1, Bytes{127, 0, 0, 8, 9}}, {1, v4}}, {"127.0.0.7"}},
      {"A of 3 bytes", {{1, v4}, {1, Bytes{127, 0, 0}}}, {"127.0.0.7"}},
      {"A of 0 bytes", {{1, Bytes{}}}, {}},
      {"A of 16 bytes", {{1, v6}}, {}},
      {"AAAA of 4 bytes", {{28, v4}}, {}},
      {"AAAA of 17 bytes", {{28, Bytes(17, 1)}}, {}},
      {"TXT only", {{16, Bytes{3, 'a', 'b', 'c'}}}, {}},
      {"no answer", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ips_or_error(response_with(c.answers)), c.expected);
  }
}

TEST(DnsAnswer, MalformedMessagesFailWithTheDecodersText) {
  const Bytes good = response_with({{1, {127, 0, 0, 7}}});
  auto cut = [&](std::size_t n) {
    return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
  };
  Bytes loop = good;  // the answer's owner points at itself
  // Offset 21 is the 12-byte header plus 5 bytes of "abc." plus 4 bytes of type and class, which
  // is where the answer's owner starts. A pointer to 21 placed there points at itself.
  loop[21] = 0xC0, loop[22] = 21;
  Bytes bad_label = good;  // a label type that does not exist (0x80)
  // Offset 12 is the first length byte of the question name. 0x83 has top bits 10, a label type
  // DNS does not define.
  bad_label[12] = 0x83;
  Bytes many = good;  // promises 200 answers
  many[7] = 200;
  struct Case {
    std::string label;
    Bytes wire;
    std::string expected;
  };
  // cut(16) keeps the header, the length byte and "abc", but not the terminating zero. good is 37
  // bytes, so good.size() - 8 ends 8 bytes into the 12-byte record head.
  const Case cases[] = {
      {"empty", {}, "error: header section incomplete"},
      {"half a header", cut(6), "error: header section incomplete"},
      {"header only", cut(12), "error: question section incomplete"},
      {"cut in the question", cut(16), "error: Label length overflow"},
      {"cut in the record head", cut(good.size() - 8), "error: answer section incomplete"},
      {"cut in the data", cut(good.size() - 1), "error: answer section incomplete"},
      {"more answers promised", many, "error: answer section incomplete"},
      {"pointer loop", loop, "error: Invalid compression pointer"},
      {"bad label type", bad_label, "error: Label length overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ips_or_error(c.wire), std::vector<std::string>{c.expected});
  }
}

TEST(DnsAnswer, RepeatedTsigRecordsStayAsOpaqueRecords) {
  // The codec keeps one TSIG record of the additional section and loses
  // the memory of any earlier one (the sanitizer build's leak check sees
  // that); every TSIG after the first must reach it as a NULL record, also
  // where the codec's records run out of step with the stated lengths.
  const std::string tsig = "0000fa00ff000000000000";  // root owner, type 250, class ANY, no data
  // An MX record whose data goes on after its name: the codec reads the
  // rest as the next record, here a TSIG.
  const std::string mx_hiding_tsig = "00000f000100000000000e000a00" + tsig;
  struct Case {
    std::string label;
    std::uint8_t count;
    std::string records;
  };
  const Case cases[] = {
      {"three in a row", 3, tsig + tsig + tsig},
      {"one inside an MX record, two after it", 4, mx_hiding_tsig + tsig + tsig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes wire = response_with({{1, {127, 0, 0, 7}}});
    // Byte 11 is the low byte of the additional count. The records are appended after the answer.
    wire[11] = c.count;  // additional records
    const Bytes records = test::hex(c.records);
    wire.insert(wire.end(), records.begin(), records.end());
    auto message = decode_message(wire);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(ips_or_error(wire), std::vector<std::string>{"127.0.0.7"});
    // The packet holds one TSIG in its own slot, none in the additional list, and at least one
    // later TSIG turned into a NULL record.
    EXPECT_NE(ldns_pkt_tsig(message->packet()), nullptr);
    const ldns_rr_list* additional = ldns_pkt_additional(message->packet());
    std::size_t opaque = 0;
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(additional); ++i) {
      const auto type = ldns_rr_get_type(ldns_rr_list_rr(additional, i));
      EXPECT_NE(type, LDNS_RR_TYPE_TSIG);
      opaque += type == LDNS_RR_TYPE_NULL;
    }
    EXPECT_GE(opaque, 1u);
  }
}

TEST(DnsAnswer, FullBufferOfGarbageNeverReadsPastIt) {
  // Every length up to the receive buffer, with bytes that look like
  // counts and pointers; the decoder must answer each without a fault.
  Bytes wire(kResponseBufferSize);
  // Byte i is (i × 37 + 0xC0) mod 256, so many bytes have top bits 11 and read as compression
  // pointers. The lengths step by 97 from 0 up to the buffer size.
  for (std::size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<std::uint8_t>(i * 37 + 0xC0);
  for (std::size_t n = 0; n <= wire.size(); n += 97) (void)ips_or_error(ByteView(wire.data(), n));
  auto all = decode_message(wire);
  // The whole buffer must not decode as a message.
  EXPECT_FALSE(all);
}

// --- the cache ------------------------------------------------------------

struct DnsCache : ::testing::Test {
  runtime::Instant t0 = runtime::Instant{} + 1000h;
  DnsQuestion a{"name.test.", RecordType::A};

  static DnsMessage message(const std::string& hex_wire) {
    auto m = decode_message(test::hex(hex_wire));
    EXPECT_TRUE(m);
    return std::move(*m);
  }
  // "name.test." responses: flags, then answer and authority records.
  static std::string response(std::string rcode_flags, std::string counts, std::string records) {
    // Builds a message as hex: id 0001, the given flags, one question, the answer, authority and
    // additional counts, the question name.test. with type A and class IN, and then the records.
    return "0001" + rcode_flags + "0001" + counts +
           "046e616d65047465737400"
           "00010001" +
           records;
  }
  // An A record in hex: a pointer to the question name, type A, class IN, the TTL as 8 hex digits,
  // data length 4, and the address.
  static std::string a_record(std::uint32_t ttl) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", ttl);
    return std::string("c00c00010001") + buf + "00047f000007";
  }
};

TEST_F(DnsCache, LifetimeIsTheFirstRecordOfTheAskedTypeCapped) {
  struct Case {
    std::string label;
    std::string wire;
    std::chrono::seconds valid_until;  // 0: never answers
  };
  const std::string cname = "c00c0005000100000e100002c00c";  // CNAME, TTL 3600
  const std::string soa_ttl_900 =
      "c00c0006000100000384001600"
      "00"
      "0000000100000e1000000384000151800000012c";  // root mname/rname
  // The lifetime is the TTL of the first record of the asked type, taken from the answer or the
  // authority section, capped at 600 s. A CNAME's TTL is ignored. TTL 0, and NODATA or NXDOMAIN
  // without an A record, are not stored. Flags 8183 differ from 8180 only in rcode 3, which the
  // cases label NXDOMAIN; such an answer that does carry an A is held for 60 s.
  const Case cases[] = {
      {"A with TTL 300", response("8180", "000100000000", a_record(300)), 300s},
      {"A with TTL 3600 held to 600", response("8180", "000100000000", a_record(3600)), 600s},
      {"CNAME first, its TTL not counted", response("8180", "000200000000", cname + a_record(90)), 90s},
      {"A with TTL 0", response("8180", "000100000000", a_record(0)), 0s},
      {"NODATA with SOA", response("8180", "000000010000", soa_ttl_900), 0s},
      {"NXDOMAIN", response("8183", "000000010000", soa_ttl_900), 0s},
      {"A only in authority", response("8180", "000000010000", a_record(120)), 120s},
      {"NXDOMAIN with an A held to 60", response("8183", "000100000000", a_record(300)), 60s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DnsCacheStore store(16);
    store.insert(a, message(c.wire), t0);
    // A zero lifetime means insert stored nothing at all.
    if (c.valid_until == 0s) {
      EXPECT_FALSE(store.get(a, t0));
      EXPECT_EQ(store.size(), 0u);
      continue;
    }
    EXPECT_TRUE(store.get(a, t0 + c.valid_until - 1s));
    // The end is exclusive: a hit one second before valid_until, a miss at valid_until itself.
    EXPECT_FALSE(store.get(a, t0 + c.valid_until));
  }
}

TEST_F(DnsCache, StoredRecordsCarryTheCappedTtlAndTheKeyIgnoresCase) {
  DnsCacheStore store(16);
  store.insert(a, message(response("8180", "000100000000", a_record(86400))), t0);
  // A question in different letter case finds the same entry.
  auto hit = store.get({"NAME.Test.", RecordType::A}, t0);
  ASSERT_TRUE(hit);
  auto wire = encode_message(*hit);
  ASSERT_TRUE(wire);
  // The encoded message ends with the TTL (8 hex digits), the length (4) and the address (8). So
  // the 8 digits starting 20 from the end are the TTL: 86400 capped to 600, which is 0x258.
  EXPECT_EQ(to_hex(*wire).substr(to_hex(*wire).size() - 20, 8), "00000258");  // 600
  EXPECT_FALSE(store.get({"name.test.", RecordType::AAAA}, t0));
  // A question that differs only in its third field misses.
  EXPECT_FALSE(store.get({"name.test.", RecordType::A, 3}, t0));
}

TEST_F(DnsCache, FullStoreDropsExpiredThenSoonestExpiring) {
  DnsCacheStore store(3);
  auto q = [](int i) { return DnsQuestion{"n" + std::to_string(i) + ".test.", RecordType::A}; };
  // The stored message's own question does not matter to the store.
  store.insert(q(1), message(response("8180", "000100000000", a_record(100))), t0);
  store.insert(q(2), message(response("8180", "000100000000", a_record(50))), t0);
  store.insert(q(3), message(response("8180", "000100000000", a_record(200))), t0);
  // The store is full and nothing has expired, so q(2) is dropped: its TTL of 50 ends soonest.
  store.insert(q(4), message(response("8180", "000100000000", a_record(300))), t0);
  EXPECT_EQ(store.size(), 3u);
  EXPECT_FALSE(store.get(q(2), t0)) << "the soonest expiring goes first";
  EXPECT_TRUE(store.get(q(1), t0));
  // At t0+150 entry 1 has expired and makes the room.
  store.insert(q(5), message(response("8180", "000100000000", a_record(300))), t0 + 150s);
  EXPECT_EQ(store.size(), 3u);
  EXPECT_TRUE(store.get(q(3), t0 + 150s));
  EXPECT_TRUE(store.get(q(4), t0 + 150s));
  EXPECT_TRUE(store.get(q(5), t0 + 150s));
  // Replacing a present key needs no room.
  store.insert(q(5), message(response("8180", "000100000000", a_record(10))), t0 + 150s);
  EXPECT_EQ(store.size(), 3u);
  EXPECT_FALSE(store.get(q(5), t0 + 160s));
}

TEST_F(DnsCache, SharedDefaultIsANewEmptyStoreEachTime) {
  auto one = DnsCacheStore::shared_default();
  auto two = DnsCacheStore::shared_default();
  // shared_default hands out a new store on each call, so the two contexts built from it share
  // nothing.
  EXPECT_NE(one, two);
  one->insert(a, message(response("8180", "000100000000", a_record(300))), t0);
  EXPECT_EQ(one->size(), 1u);
  EXPECT_EQ(two->size(), 0u);
}

// --- errors and the query checks -----------------------------------------

TEST(DnsError, DisplayAndDebugTexts) {
  struct Case {
    DnsError error;
    std::string display;
    std::string debug;
  };
  // The display is a kind prefix plus the text. The debug form is the kind name with the text
  // quoted in parentheses.
  const Case cases[] = {
      {DnsError::invalid_name("empty host"), "invalid DNS name: empty host", "InvalidName(\"empty host\")"},
      {DnsError::invalid_query("x"), "invalid DNS query: x", "InvalidQuery(\"x\")"},
      {DnsError::resolve_failed("global DNS timed out"), "DNS resolve failed: global DNS timed out",
       "ResolveFailed(\"global DNS timed out\")"},
      {DnsError::no_records("h:443"), "no DNS records: h:443", "NoRecords(\"h:443\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(DnsResolveQuery, RefusesQueriesItCannotAsk) {
  // Refused before the cache or a tunnel is touched: the context is empty.
  const DnsContext nothing;
  struct Case {
    std::string label;
    std::string wire;
    std::string expected;
  };
  const Case cases[] = {
      {"two questions", "000101000002000000000000036162630000010001036465660000010001",
       "invalid DNS query: expected one question, got 2"},
      {"no question", "000101000000000000000000", "invalid DNS query: expected one question, got 0"},
      {"class CH", "000101000001000000000000036162630000010003",
       "invalid DNS query: unsupported query class CH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto query = decode_message(test::hex(c.wire));
    ASSERT_TRUE(query) << query.error();
    auto result = test::run(resolve_query(std::move(*query), nothing), {.quiet = 0ms});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), c.expected);
  }
}

// from_tunnel_config takes the kind from configured_carrier and ignores the carrier currently set.
// It keeps the given cache pointer and copies the user id.
TEST(DnsContext, TunnelsFollowTheConfiguredCarrierNotAForcedOne) {
  client::TunnelConfig config;
  config.configured_carrier.kind = client::CarrierKind::Http2;
  config.carrier.kind = client::CarrierKind::QuicAnyPort;
  config.carrier.send_preface = true;
  config.user_id[0] = 0x42;
  auto cache = DnsCacheStore::shared_default();
  auto context = DnsContext::from_tunnel_config(config, cache);
  EXPECT_EQ(context.carrier.kind, client::CarrierKind::Http2);
  EXPECT_EQ(context.dns_cache, cache);
  EXPECT_EQ(context.user_id[0], 0x42);
}

}  // namespace
}  // namespace quenvex::dns
