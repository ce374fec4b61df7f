#pragma once
// What every request to the host carries as "serverGroups": the decrypted
// server directory in memory, or nothing when none is loaded.
#include <optional>

#include <QString>

namespace quenvex::app {

std::optional<QString> currentServerGroupsJson();

}  // namespace quenvex::app
