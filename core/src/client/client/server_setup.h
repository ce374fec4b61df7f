#pragma once
// One validated proxy server of a server group.
#include <array>
#include <cstdint>
#include <string>

#include "client/client/socket_addr.h"

namespace quenvex::client {

struct ServerSetup {
  std::array<std::uint8_t, 32> signing_key{};  // secret: never logged
  std::string decoy_sni;
  SocketAddr addr;
  bool is_cdn = false;
};

}  // namespace quenvex::client
