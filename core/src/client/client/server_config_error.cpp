#include "client/client/server_config_error.h"

#include <fmt/format.h>

namespace quenvex::client {

std::string ServerConfigError::to_string() const {
  switch (kind) {
    case Kind::NoServerGroups: return "no server groups";
    case Kind::EmptyServerGroup: return fmt::format("server group {} has no servers", group);
    case Kind::Json: return fmt::format("invalid server groups JSON: {}", message);
    case Kind::InvalidServerAddr:
      return fmt::format("invalid server address (group {}, server {})", group, server);
    case Kind::InvalidSigningKey:
      return fmt::format("invalid signing key (group {}, server {})", group, server);
    case Kind::InvalidServerType:
      return fmt::format("invalid server type (group {}, server {})", group, server);
    case Kind::InvalidUuidHex: return "invalid user id: expected 32 hexadecimal digits";
  }
  return "invalid server configuration";
}

}  // namespace quenvex::client
