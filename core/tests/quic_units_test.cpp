// The carrier's pieces without a network: error texts, the port rule, the
// preface, and the key the server must sign with.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "transport/quic/client_config.h"
#include "transport/quic/port_rule.h"
#include "transport/quic/preface.h"
#include "transport/quic/quic_error.h"
#include "transport/quic/server_key.h"
#include "testing/build_path.h"

namespace quenvex::test {
namespace {

using namespace transport::quic;
using Kind = QuicCarrierError::Kind;

// Each kind pairs a display text, a fixed prefix plus the message, with a debug text, the kind's
// name with the message quoted.
TEST(QuicCarrierError, DisplayAndDebugTexts) {
  struct Case {
    Kind kind;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {Kind::Endpoint, "quic carrier endpoint error: x", "Endpoint(\"x\")"},
      {Kind::Connect, "quic carrier connect error: x", "Connect(\"x\")"},
      {Kind::Tls, "quic carrier tls error: x", "Tls(\"x\")"},
      {Kind::Stream, "quic carrier stream error: x", "Stream(\"x\")"},
      {Kind::Read, "quic carrier read error: x", "Read(\"x\")"},
      {Kind::Write, "quic carrier write error: x", "Write(\"x\")"},
  };
  for (const auto& c : cases) {
    QuicCarrierError e(c.kind, "x");
    EXPECT_EQ(e.display(), c.display);
    EXPECT_EQ(e.debug(), c.debug);
  }
  // Debug quoting escapes the message. In say "hi" followed by a newline, each quote gets a
  // backslash and the newline becomes backslash-n.
  EXPECT_EQ(QuicCarrierError::connect("say \"hi\"\n").debug(), "Connect(\"say \\\"hi\\\"\\n\")");
}

TEST(QuicPortRule, FixedPortMustLieBelowTheServerPort) {
  // With a server port of 443, a fixed client port must lie in 1..442. Here 0 is below that range,
  // 443 equals the server port and 444 exceeds it, and each error text names the rejected port.
  for (std::uint16_t bad : {0, 443, 444}) {
    auto r = candidate_ports({.kind = CarrierKind::QuicFixedPort, .client_port = bad}, 443);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "quic carrier endpoint error: client QUIC port " + std::to_string(bad) +
                                       " must be in 1..443 (strictly less than the server QUIC port)");
  }
  // A valid fixed port yields exactly one candidate, itself.
  auto ok = candidate_ports({.kind = CarrierKind::QuicFixedPort, .client_port = 442}, 443);
  EXPECT_EQ(ok.value(), std::vector<std::uint16_t>{442});
}

TEST(QuicPortRule, AnyPortSearchesDownwardFromJustBelowTheServer) {
  // The default config tries every port below the server's, from server port minus 1 down to 1.
  // For 443 that is 442 ports, starting at 442.
  auto ports = candidate_ports({}, 443).value();
  ASSERT_EQ(ports.size(), 442u);
  EXPECT_EQ(ports.front(), 442);
  EXPECT_EQ(ports.back(), 1);
  // For server port 1 or 0 no port is both at least 1 and below it, so the result is an empty
  // list, not an error. For 65535 there are 65534 candidates.
  EXPECT_TRUE(candidate_ports({}, 1).value().empty());
  EXPECT_TRUE(candidate_ports({}, 0).value().empty());
  EXPECT_EQ(candidate_ports({}, 65535).value().size(), 65534u);
}

TEST(QuicPreface, LengthFollowsTheLowFiveBitsAndTheHighBitIsClear) {
  struct Case {
    std::uint32_t draw;
    std::size_t length;
  };
  // The expected length is 8 plus the draw's low five bits. 31 gives 39, 32 has low bits 0 and
  // gives 8, 5 gives 13, and the all-ones draw gives the maximum, 39.
  for (auto c : {Case{0, 8}, Case{31, 39}, Case{32, 8}, Case{0xffffffff, 39}, Case{5, 13}}) {
    ScriptedRandom random;
    random.push(c.draw);
    EXPECT_EQ(build_preface(random).size(), c.length) << c.draw;
  }
  auto system = runtime::system_random();
  // Over 2000 real draws, each preface stays within the length bounds and its first byte stays
  // below 0x80, so its high bit is clear.
  for (int i = 0; i < 2000; ++i) {
    auto p = build_preface(*system);
    ASSERT_GE(p.size(), kPrefaceMinLen);
    ASSERT_LE(p.size(), kPrefaceMaxLen);
    ASSERT_LT(p[0], 0x80);
  }
}

TEST(QuicClientConfig, PinsTheKeyDerivedFromTheServerKey) {
  // The fixture stores a server key and the public key expected from it, so derivation is checked
  // against fixed known answers.
  std::ifstream in(quenvex_test::build_path(QUENVEX_TEST_FIXTURES) + "/quic_known_answers.json");
  const auto answers = nlohmann::json::parse(in);
  const Bytes key = hex(answers["server_key_hex"].get<std::string>());
  const auto expected = hex_array<32>(answers["derived_public_key_hex"].get<std::string>());

  EXPECT_EQ(derive_server_public_key(key), expected);
  auto config = client_config(key);
  ASSERT_TRUE(config.has_value()) << config.error().display();
  // The config's verifier pins exactly the derived key. Its debug text is matched only at its
  // start and end.
  EXPECT_EQ((*config)->verifier()->expected_pubkey(), expected);
  std::string debug = (*config)->verifier()->debug();
  EXPECT_TRUE(debug.starts_with("CarrierServerVerifier { expected_pubkey: [204, 24, 222, ")) << debug;
  EXPECT_TRUE(debug.ends_with(", 252, 30] }")) << debug;
}

}  // namespace
}  // namespace quenvex::test
