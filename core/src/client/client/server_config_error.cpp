/*
 * Renders a ServerConfigError as user text (display) and as a debug form that names the kind and
 * its fields. The three kinds that point at one server share a single table, and the remaining
 * kinds are switched on one by one.
 */
#include "client/client/server_config_error.h"

#include <optional>

#include <fmt/format.h>

#include "transport/connection/io_error.h"

namespace quenvex::client {

namespace {

// The kinds that name one server of one group: their text and debug name.
struct ServerFault {
  const char* what;
  const char* name;
};

// Returns nothing for kinds that do not name a server, so both renderers fall through to their own
// switch.
std::optional<ServerFault> server_fault(ServerConfigError::Kind kind) {
  using Kind = ServerConfigError::Kind;
  switch (kind) {
    case Kind::InvalidServerAddr: return ServerFault{"server address", "InvalidServerAddr"};
    case Kind::InvalidSigningKey: return ServerFault{"signing key", "InvalidSigningKey"};
    case Kind::InvalidServerType: return ServerFault{"server type", "InvalidServerType"};
    default: return std::nullopt;
  }
}

}  // namespace

std::string ServerConfigError::display() const {
  if (auto fault = server_fault(kind))
    return fmt::format("invalid {} (group {}, server {})", fault->what, group, server);
  switch (kind) {
    case Kind::NoServerGroups: return "no server groups";
    case Kind::EmptyServerGroup: return fmt::format("server group {} has no servers", group);
    case Kind::Json: return fmt::format("invalid server groups JSON: {}", message);
    case Kind::InvalidUuidHex: return "invalid user id: expected 32 hexadecimal digits";
    // Reached only for values outside the listed kinds; the three server kinds returned earlier.
    default: return "invalid server configuration";
  }
}

std::string ServerConfigError::debug() const {
  if (auto fault = server_fault(kind))
    return fmt::format("{} {{ group: {}, server: {} }}", fault->name, group, server);
  switch (kind) {
    case Kind::NoServerGroups: return "NoServerGroups";
    case Kind::EmptyServerGroup: return fmt::format("EmptyServerGroup {{ group: {} }}", group);
    // The reader's message is quoted through debug_quoted.
    case Kind::Json: return fmt::format("Json({})", transport::debug_quoted(message));
    case Kind::InvalidUuidHex: return "InvalidUuidHex";
    default: return "InvalidServerConfig";
  }
}

}  // namespace quenvex::client
