#pragma once
#include <expected>
#include <string_view>

#include "client/client/server_config_error.h"
#include "proxy/vless/vless.h"

namespace quenvex::client {

// 32 hexadecimal digits, either case, no separators.
std::expected<proxy::vless::UserId, ServerConfigError> parse_uuid_hex(std::string_view text);

}  // namespace quenvex::client
