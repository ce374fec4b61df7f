/*
 * Turns a 32-digit hex string into the 16-byte VLESS user id; a decode failure or any other length
 * gives InvalidUuidHex.
 */
#include "client/client/user_id.h"

#include <algorithm>

namespace quenvex::client {

std::expected<proxy::vless::UserId, ServerConfigError> parse_uuid_hex(std::string_view text) {
  auto bytes = decode_hex(text);
  if (!bytes || bytes->size() != 16)
    return std::unexpected(ServerConfigError{ServerConfigError::Kind::InvalidUuidHex});
  proxy::vless::UserId id{};
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

}  // namespace quenvex::client
