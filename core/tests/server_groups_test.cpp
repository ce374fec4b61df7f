// Reading and validating the server-groups text and the user id.
#include <gtest/gtest.h>

#include "client/client/server_groups_json.h"
#include "client/client/server_selector.h"
#include "client/client/user_id.h"
#include "test_support.h"

namespace quenvex::client {
namespace {

// A 64-digit hex signing key. Cases below reject 62, 63 and 66 digits.
const std::string kKey(64, 'a');

// extra is spliced in just before the closing brace, so callers can add unknown or duplicate keys
// to one server.
std::string server_json(std::string type = "cdn", std::string addr = "127.0.0.2:443", std::string key = kKey,
                        std::string extra = "") {
  return R"({"type":")" + type + R"(","server_addr":")" + addr +
         R"(","decoy_sni":"cdn.example","signing_key_hex":")" + key + "\"" + extra + "}";
}

// Wraps each inner list of server texts in a {"servers":[...]} object and joins the groups into
// one array, putting commas only between entries.
std::string groups_json(const std::vector<std::vector<std::string>>& groups) {
  std::string out = "[";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    out += (g ? "," : "") + std::string(R"({"servers":[)");
    for (std::size_t s = 0; s < groups[g].size(); ++s) out += (s ? "," : "") + groups[g][s];
    out += "]}";
  }
  return out + "]";
}

TEST(ServerGroupsJson, ReadsGroupsAndSkipsUnknownKeys) {
  // Unknown keys with nested values, both on a group and inside a server, must be skipped. The
  // groups also mix cdn and backend types and include a bracketed IPv6 address.
  auto text = " [ {\"note\": {\"deep\": [1, {\"x\": null}]}, \"servers\": [" +
              server_json("cdn", "127.0.0.2:443", kKey, R"(,"weight":[1,2,{"a":true}])") + "," +
              server_json("backend", "[::1]:8443") + "] }, {\"servers\": [" + server_json() + "]} ]\n";
  auto groups = read_server_groups_json(text);
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 2u);
  ASSERT_EQ((*groups)[0].servers.size(), 2u);
  EXPECT_EQ((*groups)[0].servers[1].type, "backend");
  EXPECT_EQ((*groups)[0].servers[1].server_addr, "[::1]:8443");
  EXPECT_EQ((*groups)[0].servers[0].decoy_sni, "cdn.example");
}

TEST(ServerGroupsJson, RejectsWhatTheReaderMustNotAccept) {
  struct Case {
    std::string name, text, message_part;
  };
  const std::string s = server_json();
  std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  // An empty message_part only requires a failure, because find("") always matches at position 0.
  const Case cases[] = {
      {"duplicate server key",
       "[{\"servers\":[" + server_json("cdn", "127.0.0.2:443", kKey, R"(,"type":"cdn")") + "]}]",
       "duplicate field `type`"},
      {"duplicate servers", "[{\"servers\":[],\"servers\":[]}]", "duplicate field `servers`"},
      {"duplicate unknown key", "[{\"servers\":[],\"x\":1,\"x\":2}]", "duplicate field `x`"},
      {"missing servers", "[{}]", "missing field `servers`"},
      {"missing decoy_sni",
       R"([{"servers":[{"type":"cdn","server_addr":"127.0.0.9:1","signing_key_hex":""}]}])",
       "missing field `decoy_sni`"},
      {"null value", "[{\"servers\":[" + server_json().replace(s.find("\"cdn\""), 5, "null") + "]}]",
       "invalid type"},
      {"number as string", R"([{"servers":[{"type":1}]}])", "invalid type"},
      {"servers not array", R"([{"servers":{}}])", "invalid type"},
      {"top level object", R"({"servers":[]})", "invalid type"},
      {"group not object", R"([[]])", "invalid type"},
      {"trailing text", "[] x", ""},
      {"two values", "[] []", ""},
      {"not json", "[{", ""},
      {"empty", "", ""},
      {"too deep unknown value",
       "[{\"servers\":[],\"x\":" + std::string(127, '[') + std::string(127, ']') + "}]", "recursion limit"},
  };
  // Every text the reader rejects must also make ServerSelector::from_json fail with the Json
  // kind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_server_groups_json(c.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << r.error();
    auto sel = ServerSelector::from_json(c.text);
    ASSERT_FALSE(sel);
    EXPECT_EQ(sel.error().kind, ServerConfigError::Kind::Json);
  }
  // 128 levels are allowed: two levels of groups plus 126 of an unknown value.
  auto at_limit = "[{\"servers\":[],\"x\":" + std::string(126, '[') + std::string(126, ']') + "}]";
  EXPECT_TRUE(read_server_groups_json(at_limit));
}

TEST(ServerSelectorFromJson, ValidatesEveryServerAndNamesTheFirstFailure) {
  using K = ServerConfigError::Kind;
  struct Case {
    std::string name;
    std::string bad_server;
    K kind;
  };
  const Case cases[] = {
      {"host name", server_json("cdn", "example.com:443"), K::InvalidServerAddr},
      {"no port", server_json("cdn", "127.0.0.1"), K::InvalidServerAddr},
      {"v6 without brackets", server_json("cdn", "::1:443"), K::InvalidServerAddr},
      {"port too big", server_json("cdn", "127.0.0.1:65536"), K::InvalidServerAddr},
      {"signed port", server_json("cdn", "127.0.0.1:+443"), K::InvalidServerAddr},
      {"key 62 digits", server_json("cdn", "127.0.0.1:1", std::string(62, 'a')), K::InvalidSigningKey},
      {"key 66 digits", server_json("cdn", "127.0.0.1:1", std::string(66, 'a')), K::InvalidSigningKey},
      {"key odd", server_json("cdn", "127.0.0.1:1", std::string(63, 'a')), K::InvalidSigningKey},
      {"key not hex", server_json("cdn", "127.0.0.1:1", std::string(63, 'a') + "g"), K::InvalidSigningKey},
      {"type case", server_json("CDN"), K::InvalidServerType},
      {"type other", server_json("edge"), K::InvalidServerType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad server is second in group 1, after a valid one and before one of invalid type
    // "nope". The expected error names group 1, server 1, so it reports the first failure in
    // order, not the last.
    auto r = ServerSelector::from_json(
        groups_json({{server_json()}, {server_json(), c.bad_server, server_json("nope")}}));
    ASSERT_FALSE(r);
    // The error compares as a whole: kind, group index and server index, with the last member left
    // empty.
    EXPECT_EQ(r.error(), (ServerConfigError{c.kind, 1, 1, {}}));
  }
  // An empty array gives NoServerGroups. A group with no servers gives EmptyServerGroup with that
  // group's index, 1.
  EXPECT_EQ(ServerSelector::from_json("[]").error().kind, K::NoServerGroups);
  EXPECT_EQ(ServerSelector::from_json(groups_json({{server_json()}, {}})).error(),
            (ServerConfigError{K::EmptyServerGroup, 1}));
}

TEST(ServerSelectorFromJson, KeepsTheValidatedServer) {
  // A key of 62 zeros followed by "Ff" shows mixed-case hex is accepted; its last byte decodes to
  // 0xff.
  auto sel = ServerSelector::from_json(
      groups_json({{server_json("backend", "[2001:db8::1]:8443", std::string(62, '0') + "Ff")}}));
  ASSERT_TRUE(sel);
  const auto& s = (*sel)->groups()[0][0];
  // The type backend gives is_cdn false, and the bracketed IPv6 address comes back unchanged from
  // to_string.
  EXPECT_FALSE(s.is_cdn);
  EXPECT_EQ(s.addr.to_string(), "[2001:db8::1]:8443");
  EXPECT_EQ(s.addr.port, 8443);
  EXPECT_EQ(s.signing_key[31], 0xff);
  EXPECT_EQ(s.decoy_sni, "cdn.example");
}

TEST(UserId, ParsesThirtyTwoHexDigitsOnly) {
  // Upper- and lowercase digits are both accepted, and to_hex writes lowercase.
  auto id = parse_uuid_hex("00112233445566778899AABBCCDDeeff");
  ASSERT_TRUE(id);
  EXPECT_EQ(to_hex(*id), "00112233445566778899aabbccddeeff");
  // Rejected inputs: the dashed UUID form, 31 and 34 digits, a non-hex digit and the empty string.
  // Each fails with InvalidUuidHex.
  for (auto bad : {"00112233-4455-6677-8899-aabbccddeeff", "00112233445566778899aabbccddeef",
                   "00112233445566778899aabbccddeeff00", "00112233445566778899aabbccddeefg", ""}) {
    SCOPED_TRACE(bad);
    ASSERT_FALSE(parse_uuid_hex(bad));
    EXPECT_EQ(parse_uuid_hex(bad).error().kind, ServerConfigError::Kind::InvalidUuidHex);
  }
}

}  // namespace
}  // namespace quenvex::client
