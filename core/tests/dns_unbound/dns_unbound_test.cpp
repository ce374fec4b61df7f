// The resolver through a real tunnel (core -> test node -> relay) to a real
// resolver: unbound, started by the ctest fixture "unbound" with the names of
// testbed/dns/unbound_fixture.py. Time is a manual clock that moves only when
// a test moves it, so TTLs expire without waiting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "dns_test_support.h"
#include "fixture_ports.h"
#include "log/log.h"
#include "testing/test_run.h"

namespace quenvex::test {
namespace {

using namespace std::chrono_literals;

asio::ip::udp::endpoint unbound_endpoint() {
  // The ctest fixture writes unbound's port to a file whose path this variable holds. Without it
  // the test cannot find unbound, so it throws with a hint.
  const char* file = std::getenv("QUENVEX_UNBOUND_PORT_FILE");
  if (!file) throw std::runtime_error("QUENVEX_UNBOUND_PORT_FILE is not set: run these tests through ctest");
  return test::loopback(test::port_from(quenvex_test::run_file(file)));
}

struct DnsUnbound : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  // Declared after clock, so member initialization hands the world a clock that is already built.
  // All DNS timing then follows this manual clock.
  DnsWorld world{io, resolvers_to(unbound_endpoint()), clock};
  log::Capture logs;

  // Resolves on port 443 and renders the addresses or the error display.
  std::vector<std::string> resolve(const std::string& host) {
    return outcome(run(io, dns::resolve_host(host, 443, world.context)));
  }
  std::vector<std::string> dns_lines() const {
    std::vector<std::string> out;
    for (const auto& r : logs.records())
      if (r.category == log::category::kDns) out.push_back(r.message);
    return out;
  }
};

TEST_F(DnsUnbound, ResolvesEachFamilyInOrderAndLogsTheMissingOne) {
  struct Case {
    std::string host;
    std::vector<std::string> expected;
    std::vector<std::string> logged;
  };
  // Addresses come out sorted, IPv4 first. An IPv4-mapped IPv6 answer stays in IPv6 form. A
  // failure line names the host exactly as typed, with its case and trailing dot.
  const Case cases[] = {
      {"both.quenvex.test", {"127.0.0.20:443", "127.0.0.21:443", "[::1]:443", "[::ffff:127.0.0.20]:443"}, {}},
      {"a-only.quenvex.test",
       {"127.0.0.30:443"},
       {"[dns] AAAA lookup for a-only.quenvex.test failed: no DNS records: AAAA"}},
      {"AAAA-Only.quenvex.test.",
       {"[::ffff:127.0.0.40]:443"},
       {"[dns] A lookup for AAAA-Only.quenvex.test. failed: no DNS records: A"}},
      {"no-address.quenvex.test",
       {"no DNS records: no-address.quenvex.test:443"},
       {"[dns] A lookup for no-address.quenvex.test failed: no DNS records: A",
        "[dns] AAAA lookup for no-address.quenvex.test failed: no DNS records: AAAA"}},
      {"absent.quenvex.test",
       {"no DNS records: absent.quenvex.test:443"},
       {"[dns] A lookup for absent.quenvex.test failed: no DNS records: A",
        "[dns] AAAA lookup for absent.quenvex.test failed: no DNS records: AAAA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    logs.clear();
    EXPECT_EQ(resolve(c.host), c.expected);
    auto lines = dns_lines();
    // The A and AAAA lookups run at once, so their log lines come in either order. Sorting makes
    // the comparison stable.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, c.logged);
  }
}

TEST_F(DnsUnbound, CachedAnswersSendNothingUntilTheirTtlRunsOut) {
  struct Case {
    std::string host;
    std::chrono::seconds ttl;  // as the cache holds it
  };
  const Case cases[] = {
      {"both.quenvex.test", 300s}, {"long-ttl.quenvex.test", 600s},  // 3600 s at the source
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto first = resolve(c.host);
    const auto asked = world.tunnels();
    ASSERT_GT(asked, 0u);
    EXPECT_EQ(resolve(c.host), first);
    // One second before the held TTL ends, the answer still comes from the cache and no tunnel
    // opens.
    clock->advance(c.ttl - 1s);
    EXPECT_EQ(resolve(c.host), first);
    EXPECT_EQ(world.tunnels(), asked) << "answered from the cache";
    // At exactly the TTL the entry has expired and the resolver asks again.
    clock->advance(1s);
    EXPECT_EQ(resolve(c.host), first);
    EXPECT_GT(world.tunnels(), asked) << "asked again once the TTL ran out";
  }
}

TEST_F(DnsUnbound, NamesWithoutAddressesAreAskedAgainEveryTime) {
  for (const std::string host : {"absent.quenvex.test", "no-address.quenvex.test"}) {
    SCOPED_TRACE(host);
    const auto before = world.tunnels();
    resolve(host);
    const auto once = world.tunnels() - before;
    // No addresses means nothing is cached. Each resolve opens two tunnels, one per family, so a
    // second resolve doubles the count.
    EXPECT_EQ(once, 2u);
    resolve(host);
    EXPECT_EQ(world.tunnels() - before, 2 * once);
  }
}

}  // namespace
}  // namespace quenvex::test
