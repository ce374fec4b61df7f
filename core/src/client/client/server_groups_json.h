#pragma once
// The server-groups JSON as written, before validation: an array of groups,
// each {"servers": [{"type", "server_addr", "decoy_sni", "signing_key_hex"}]}.
// Strict: duplicate keys, missing keys, other value types, trailing text and
// nesting deeper than 128 levels are refused; unknown keys are skipped.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quenvex::client {

struct JsonServerSetup {
  std::string type;
  std::string server_addr;
  std::string decoy_sni;
  std::string signing_key_hex;
};

struct JsonServerGroup {
  std::vector<JsonServerSetup> servers;
};

inline constexpr std::size_t kMaxJsonDepth = 128;

// On failure, the reader's message.
std::expected<std::vector<JsonServerGroup>, std::string> read_server_groups_json(std::string_view json);

}  // namespace quenvex::client
