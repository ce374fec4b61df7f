#pragma once
// Why a server-groups text or a user id was refused.
#include <cstddef>
#include <string>

namespace quenvex::client {

struct ServerConfigError {
  enum class Kind {
    NoServerGroups,
    EmptyServerGroup,
    Json,
    InvalidServerAddr,
    InvalidSigningKey,
    InvalidServerType,
    InvalidUuidHex,
  };
  Kind kind;
  std::size_t group = 0;   // EmptyServerGroup and the Invalid* server errors
  std::size_t server = 0;  // Invalid* server errors
  std::string message;     // Json: the reader's message

  // "server group 1 has no servers" and so on.
  std::string display() const;
  // The kind and what it carries: EmptyServerGroup { group: 1 }.
  std::string debug() const;
  friend bool operator==(const ServerConfigError&, const ServerConfigError&) = default;
};

}  // namespace quenvex::client
