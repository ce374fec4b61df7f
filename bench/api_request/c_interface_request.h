#pragma once
// One cold request as a host makes it through the C interface: a new
// context (its own empty DNS cache, no pooled connection), the carrier
// set, GET, the envelope read and freed, the context freed.
#include <string>

namespace bench {

struct NodeAccess {
  std::string address;  // "127.0.0.1:PORT"
  std::string key_hex;
  std::string user_hex;
};

// The server-groups JSON naming the node, as a host writes it.
std::string server_groups_json(const NodeAccess& node);

// The HTTP status of GET `path`; throws std::runtime_error with the result
// code when the call fails.
int cold_c_interface_get(const NodeAccess& node, const char* carrier, const char* path);

}  // namespace bench
