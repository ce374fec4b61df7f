// The QUIC server-name token: known answers computed apart (Python, see
// fixtures/quic_known_answers.py), its shape, and the server's view of it.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "node/quic_node_tls.h"
#include "test_support.h"
#include "transport/decoy_sni/sni_token.h"
#include "testing/build_path.h"

namespace quenvex::test {
namespace {

using transport::decoy_sni::make_sni_token;

// A random source that always writes the given nonce. The ASSERT fails the test if the token maker
// asks for a different number of bytes than the fixture nonce holds.
class FixedNonce final : public runtime::RandomSource {
 public:
  explicit FixedNonce(Bytes nonce) : nonce_(std::move(nonce)) {}
  void fill(std::span<std::uint8_t> out) override {
    ASSERT_EQ(out.size(), nonce_.size());
    std::copy(nonce_.begin(), nonce_.end(), out.begin());
  }

 private:
  Bytes nonce_;
};

// Loads the fixture, which holds one server key and a list of token cases, each with a time, a
// nonce, a suffix and the expected name.
nlohmann::json known_answers() {
  std::ifstream in(quenvex_test::build_path(QUENVEX_TEST_FIXTURES) + "/quic_known_answers.json");
  return nlohmann::json::parse(in);
}

runtime::WallTime at_unix(std::int64_t seconds) { return runtime::WallTime(std::chrono::seconds(seconds)); }

TEST(DecoySniToken, MatchesIndependentKnownAnswers) {
  const auto answers = known_answers();
  const Bytes key = hex(answers["server_key_hex"].get<std::string>());
  // Requires exactly three cases, so a shortened fixture fails instead of passing with fewer
  // checks.
  ASSERT_EQ(answers["sni_tokens"].size(), 3u);
  for (const auto& c : answers["sni_tokens"]) {
    SCOPED_TRACE(c["server_name"].get<std::string>());
    runtime::ManualClock clock;
    clock.set_wall(at_unix(c["unix_seconds"].get<std::int64_t>()));
    FixedNonce nonce(hex(c["nonce_hex"].get<std::string>()));
    EXPECT_EQ(make_sni_token(c["suffix"].get<std::string>(), key, clock, nonce),
              c["server_name"].get<std::string>());
  }
}

TEST(DecoySniToken, ClockBeforeTheEpochCountsAsZero) {
  const auto answers = known_answers();
  const auto& at_zero = answers["sni_tokens"][1];
  ASSERT_EQ(at_zero["unix_seconds"].get<int>(), 0);
  runtime::ManualClock clock;
  // A wall time an hour before the epoch must give the same name as fixture case 1, which was made
  // at time 0. Passing an empty suffix here means that case's name was made with an empty suffix.
  clock.set_wall(at_unix(-3600));
  FixedNonce nonce(hex(at_zero["nonce_hex"].get<std::string>()));
  EXPECT_EQ(make_sni_token("", hex(answers["server_key_hex"].get<std::string>()), clock, nonce),
            at_zero["server_name"].get<std::string>());
}

TEST(DecoySniToken, IsFiftyTwoBase32CharactersAndFreshEachCall) {
  const Bytes key(32, 0x42);
  auto clock = runtime::system_clock();
  auto random = runtime::system_random();
  const auto a = make_sni_token("decoy.example", key, *clock, *random);
  const auto b = make_sni_token("decoy.example", key, *clock, *random);
  // 52 token characters, one dot, then the 13-character suffix "decoy.example".
  ASSERT_EQ(a.size(), 52u + 1 + 13);
  EXPECT_TRUE(a.ends_with(".decoy.example"));
  for (char c : a.substr(0, 52)) {
    EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7')) << c;
  }
  // Both calls fall in the same second, so only the fresh nonce makes them differ.
  EXPECT_NE(a, b);  // same second, fresh nonce
  // With an empty suffix the name still ends in the separating dot.
  EXPECT_EQ(make_sni_token("", key, *clock, *random).back(), '.');
}

TEST(DecoySniToken, ServerAcceptsItOnlyWithTheKeyAndWithinItsWindow) {
  const Bytes key(32, 0x42);
  runtime::ManualClock clock;
  clock.set_wall(at_unix(1'700'000'000));
  auto random = runtime::system_random();
  const auto name = make_sni_token("decoy.example", key, clock, *random);
  // The name minted at 1'700'000'000 is accepted 60 s later under a 60 s window and refused at 61
  // s. A different key is refused even at the minting second.
  EXPECT_TRUE(testbed::check_sni_token(name, key, 1'700'000'060, 60));
  EXPECT_FALSE(testbed::check_sni_token(name, key, 1'700'000'061, 60));
  EXPECT_FALSE(testbed::check_sni_token(name, Bytes(32, 0x43), 1'700'000'000, 60));
}

}  // namespace
}  // namespace quenvex::test
