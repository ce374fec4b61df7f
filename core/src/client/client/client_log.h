#pragma once
// The log category of tunnel opening: carrier connection, VLESS exchange, failover.
#include "log/log.h"

namespace quenvex::client {

inline constexpr auto kLog = log::category::kClient;

}  // namespace quenvex::client
