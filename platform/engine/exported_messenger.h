#pragma once
// The host's messenger as the C function table that libApp.so receives.
#include "engine/app_interface.h"
#include "engine/host_messenger.h"

namespace quenvex::engine {

// The table refers to `messenger`, which must outlive every use of it.
QuenvexHostMessenger exportMessenger(HostMessenger& messenger);

}  // namespace quenvex::engine
