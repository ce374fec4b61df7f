/*
 * Hands out the directory JSON of whichever service instance() returns: an installed one or the
 * shared one.
 */
#include "services/server_groups_source.h"

#include "services/server_groups_service.h"

namespace quenvex::app {

std::optional<QString> currentServerGroupsJson() { return ServerGroupsService::instance().serverGroupsJson(); }

}  // namespace quenvex::app
