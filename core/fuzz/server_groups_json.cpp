// The server-groups JSON: the strict reader and ServerSelector::from_json,
// which validates what it read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/client/server_groups_json.h"
#include "client/client/server_selector.h"
#include "crypto/bytes.h"
#include "fuzz_check.h"
#include "runtime/manual_clock.h"

using namespace quenvex;
using namespace quenvex::client;

namespace {

// Choices repeat from run to run, so an input always takes the same path.
class FixedRandom final : public runtime::RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override { std::fill(out.begin(), out.end(), 0x5A); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  auto read = read_server_groups_json(json);
  auto selector = ServerSelector::from_json(
      json, runtime::Environment{std::make_shared<runtime::ManualClock>(), std::make_shared<FixedRandom>()});
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    FUZZ_CHECK(!selector && selector.error().kind == ServerConfigError::Kind::Json &&
               selector.error().message == read.error());
    return 0;
  }
  // The strict reader accepts a subset of JSON.
  FUZZ_CHECK(nlohmann::json::accept(json));
  if (!selector) {
    FUZZ_CHECK(selector.error().kind != ServerConfigError::Kind::Json);
    FUZZ_CHECK(!selector.error().display().empty());
    return 0;
  }
  // Every server read is kept, in order, as it was written.
  const auto& groups = (*selector)->groups();
  FUZZ_CHECK(!groups.empty() && groups.size() == read->size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto& servers = (*read)[g].servers;
    FUZZ_CHECK(!groups[g].empty() && groups[g].size() == servers.size());
    for (std::size_t s = 0; s < servers.size(); ++s) {
      const auto& setup = groups[g][s];
      FUZZ_CHECK(setup.is_cdn == (servers[s].type == "cdn"));
      FUZZ_CHECK(setup.is_cdn || servers[s].type == "backend");
      FUZZ_CHECK(setup.decoy_sni == servers[s].decoy_sni);
      const auto key = decode_hex(servers[s].signing_key_hex);
      FUZZ_CHECK(key && key->size() == 32 && std::equal(key->begin(), key->end(), setup.signing_key.begin()));
    }
  }
  const auto chosen = (*selector)->select_server();
  FUZZ_CHECK(chosen.group_index < groups.size());
  return 0;
}
