// The resolver through a real tunnel (core -> test node -> relay) to a
// scripted DNS responder, for answers a real resolver will not give.
#include <gtest/gtest.h>

#include "dns/dns/dns_name.h"
#include "dns/scripted_dns.h"
#include "dns_test_support.h"
#include "log/log.h"

namespace quenvex::test {
namespace {

using namespace std::chrono_literals;
using testbed::DnsScript;
using testbed::kTypeA;
using testbed::kTypeAaaa;

const std::string kHost = "api.quenvex.test";
const std::vector<asio::ip::address> kRecords = {
    asio::ip::make_address("127.0.0.9"), asio::ip::make_address("127.0.0.8"), asio::ip::make_address("::1")};

struct DnsScripted : ::testing::Test {
  asio::io_context io;
  // Declared after io, so the responder is built on a context that already exists. The constructor
  // gives every test the same three records.
  testbed::ScriptedDns peer{io};
  log::Capture logs;

  DnsScripted() { peer.set_records(kRecords); }

  // Resolves `host` on port 443 by running the coroutine on io. It returns "ip:port" texts, or a
  // single error display.
  std::vector<std::string> resolve(DnsWorld& world, std::string host = kHost, RunOptions options = {}) {
    return outcome(run(io, dns::resolve_host(std::move(host), 443, world.context), options));
  }
  // Keeps only DNS-category log lines, which the resolver writes when one family's lookup fails.
  std::vector<std::string> dns_lines() const {
    std::vector<std::string> out;
    for (const auto& r : logs.records())
      if (r.category == log::category::kDns) out.push_back(r.message);
    return out;
  }
  // The resolver's failure line for one family, used to look it up in the captured log.
  std::string failed_line(std::string_view family, std::string_view error,
                          std::string_view host = kHost) const {
    return fmt::format("[dns] {} lookup for {} failed: {}", family, host, error);
  }
};

TEST_F(DnsScripted, AnswersThatStillYieldTheirAddresses) {
  struct Case {
    DnsScript script;
    std::string label;
  };
  // Each sorted, IPv4 first, without duplicates.
  const Case cases[] = {
      {DnsScript::Answer, "plain answer"},
      {DnsScript::CnameThenA, "CNAME then the alias's records"},
      {DnsScript::DuplicateA, "every record twice"},
      {DnsScript::WrongId, "an id that is not ours"},
      {DnsScript::BadRdataLength, "records of the wrong size around the good ones"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh world per case, so an answer cached under the previous script cannot answer this
    // one.
    DnsWorld world(io, resolvers_to(peer.endpoint()));
    peer.set_script(c.script);
    EXPECT_EQ(resolve(world), (std::vector<std::string>{"127.0.0.8:443", "127.0.0.9:443", "[::1]:443"}));
  }
  EXPECT_EQ(dns_lines(), std::vector<std::string>{}) << "no lookup failed";
}

TEST_F(DnsScripted, BothLookupsRunAtOnceEachOnItsOwnTunnel) {
  DnsWorld world(io, resolvers_to(peer.endpoint()));
  EXPECT_EQ(resolve(world).size(), 3u);
  // One UDP tunnel per record type, both to the first resolver.
  EXPECT_EQ(world.tunnels_to("1.1.1.1"), 2u);
  EXPECT_EQ(peer.asked_count(kTypeA), 1u);
  EXPECT_EQ(peer.asked_count(kTypeAaaa), 1u);
  for (const auto& q : peer.asked()) {
    SCOPED_TRACE(q.type);
    EXPECT_EQ(q.name, kHost + ".");
    EXPECT_EQ(q.question_count, 1u);
    // Class 1 is IN.
    EXPECT_EQ(q.record_class, 1);
    // The id is a fixed function of name and type, so each received query can be checked against
    // that same function.
    EXPECT_EQ(q.id, dns::random_query_id({q.name, static_cast<dns::RecordType>(q.type)}));
  }
}

TEST_F(DnsScripted, FailuresOfBothLookupsAreLoggedAndEndInNoRecords) {
  struct Case {
    DnsScript script;
    std::string a_error;  // the A lookup's display; the AAAA one says AAAA where it names the type
    std::string aaaa_error;
  };
  const Case cases[] = {
      {DnsScript::ServFail, "no DNS records: A", "no DNS records: AAAA"},
      {DnsScript::Undecodable, "DNS resolve failed: answer section incomplete",
       "DNS resolve failed: answer section incomplete"},
      // 300 records do not fit the 4096-byte read: the cut message does not decode.
      {DnsScript::Oversized, "DNS resolve failed: answer section incomplete",
       "DNS resolve failed: answer section incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a_error);
    logs.clear();
    DnsWorld world(io, resolvers_to(peer.endpoint()));
    peer.set_script(c.script);
    // When both families fail, the result is a NoRecords error naming host and port, and each
    // family's own error text is logged.
    EXPECT_EQ(resolve(world), std::vector<std::string>{"no DNS records: api.quenvex.test:443"});
    EXPECT_TRUE(logs.contains(failed_line("A", c.a_error)))
        << fmt::format("{}", fmt::join(logs.messages(), "\n"));
    EXPECT_TRUE(logs.contains(failed_line("AAAA", c.aaaa_error)));
  }
}

TEST_F(DnsScripted, ServFailIsNotCachedWhileAGoodAnswerIs) {
  DnsWorld world(io, resolvers_to(peer.endpoint()));
  // Only A answers SERVFAIL; AAAA still yields ::1.
  peer.set_script(kTypeA, DnsScript::ServFail);
  EXPECT_EQ(resolve(world), std::vector<std::string>{"[::1]:443"});
  EXPECT_TRUE(logs.contains(failed_line("A", "no DNS records: A")));
  // The second resolve repeats only the A question.
  EXPECT_EQ(resolve(world), std::vector<std::string>{"[::1]:443"});
  EXPECT_EQ(peer.asked_count(kTypeA), 2u) << "SERVFAIL is asked again";
  EXPECT_EQ(peer.asked_count(kTypeAaaa), 1u) << "the AAAA answer came from the cache";
}

TEST_F(DnsScripted, OddlyWrittenHostIsAskedAsOneName) {
  DnsWorld world(io, resolvers_to(peer.endpoint()));
  // Spaces and extra trailing dots normalize to one name. The second spelling therefore hits the
  // cache for both families.
  EXPECT_EQ(resolve(world, "  api.quenvex.test..  ").size(), 3u);
  EXPECT_EQ(resolve(world, "api.quenvex.test.").size(), 3u);
  ASSERT_EQ(peer.asked().size(), 2u) << "the second spelling is answered from the cache";
  for (const auto& q : peer.asked()) EXPECT_EQ(q.name, "api.quenvex.test.");
  EXPECT_EQ(dns_lines(), std::vector<std::string>{}) << "no lookup failed";
}

TEST_F(DnsScripted, LiteralsAndEmptyNamesOpenNoTunnel) {
  DnsWorld world(io, resolvers_to(peer.endpoint()));
  struct Case {
    std::string host;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"203.0.113.7", {"203.0.113.7:443"}},
      {"2001:db8::1", {"[2001:db8::1]:443"}},
      {"127.0.0.1", {"127.0.0.1:443"}},
      {"", {"invalid DNS name: empty host"}},
      {"   ", {"invalid DNS name: empty host"}},
      {"...", {"invalid DNS name: empty host"}},
      {std::string(64, 'x') + ".test", {"invalid DNS name: Label length overflow"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("host: \"" + c.host + "\"");
    // Literals are returned as they are, and empty or invalid names fail while still being
    // normalized.
    EXPECT_EQ(resolve(world, c.host, {.quiet = 0ms}), c.expected);
  }
  // None of the cases opened a tunnel or reached the responder.
  EXPECT_EQ(world.tunnels(), 0u);
  EXPECT_TRUE(peer.asked().empty());
}

TEST_F(DnsScripted, SecondResolverAnswersWhenTheFirstFailsTwice) {
  DnsWorld world(io, only_second_resolver_to(peer.endpoint()));
  EXPECT_EQ(resolve(world).size(), 3u);
  EXPECT_GE(world.tunnels_to("1.1.1.1"), 4u);
  EXPECT_EQ(world.tunnels_to("8.8.8.8"), 2u);
  EXPECT_EQ(world.udp_tunnels_opened(), 6u) << "per lookup: 1.1.1.1 twice, then 8.8.8.8 once";
  EXPECT_EQ(peer.asked_count(kTypeA), 1u);
  EXPECT_EQ(peer.asked_count(kTypeAaaa), 1u);
}

TEST_F(DnsScripted, NoResolverReachableMeansNoResponse) {
  // With an empty remap both resolvers are refused. Each is tried twice per lookup, so 4 opens per
  // family and 8 in all.
  DnsWorld world(io, {});
  EXPECT_EQ(resolve(world), std::vector<std::string>{"no DNS records: api.quenvex.test:443"});
  EXPECT_TRUE(logs.contains(failed_line("A", "DNS resolve failed: global DNS returned no response")));
  EXPECT_TRUE(logs.contains(failed_line("AAAA", "DNS resolve failed: global DNS returned no response")));
  EXPECT_GE(world.tunnels_to("1.1.1.1"), 4u);
  EXPECT_GE(world.tunnels_to("8.8.8.8"), 4u);
  EXPECT_EQ(world.udp_tunnels_opened(), 8u) << "per lookup: each resolver twice";
}

TEST_F(DnsScripted, SilentResolverEndsTheExchangeAfter15Seconds) {
  auto clock = std::make_shared<runtime::ManualClock>();
  DnsWorld world(io, resolvers_to(peer.endpoint()), clock);
  peer.set_script(DnsScript::BlackHole);
  // The manual clock moves only while the run waits. The exchange gives up at exactly 15 s, inside
  // the 30 s run limit, and a timeout ends the lookup without a retry or a second resolver.
  const auto start = clock->now();
  EXPECT_EQ(resolve(world, kHost, {.clock = clock.get(), .quiet = 100ms, .limit = 30s}),
            std::vector<std::string>{"no DNS records: api.quenvex.test:443"});
  EXPECT_EQ(clock->now() - start, std::chrono::seconds(15));
  EXPECT_TRUE(logs.contains(failed_line("A", "DNS resolve failed: global DNS timed out")));
  EXPECT_TRUE(logs.contains(failed_line("AAAA", "DNS resolve failed: global DNS timed out")));
  EXPECT_EQ(world.tunnels_to("1.1.1.1"), 2u) << "one attempt each, no further one";
  EXPECT_EQ(world.tunnels_to("8.8.8.8"), 0u);
  EXPECT_EQ(world.udp_tunnels_opened(), 2u);
  EXPECT_EQ(peer.asked().size(), 2u);
}

}  // namespace
}  // namespace quenvex::test
