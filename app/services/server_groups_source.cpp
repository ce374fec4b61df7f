#include "services/server_groups_source.h"

namespace quenvex::app {

std::optional<QString> currentServerGroupsJson() { return std::nullopt; }

}  // namespace quenvex::app
