#pragma once
// The VLESS user id of the tunnel the host last started ("activeUuidHex"):
// written by the tunnel configuration manager on the main thread, read by
// API request workers. Guarded by a lock of its own.
#include <optional>
#include <string>

namespace quenvex::shell {

void set_active_uuid_hex(std::optional<std::string> uuid_hex);
std::optional<std::string> active_uuid_hex();

}  // namespace quenvex::shell
