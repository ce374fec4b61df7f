#pragma once
// The platform plug-ins the application layer uses, registered in this order
// before the channels open. Each gets a registrar named after it; their
// registration functions are filled in as the plug-ins are built.
#include <span>

#include "engine/plugin_registry.h"

namespace quenvex::shell {

struct PlatformPlugin {
  const char* name;
  // Null while the plug-in does not exist yet.
  void (*registerWith)(engine::PluginRegistrar& registrar);
};

std::span<const PlatformPlugin> platformPlugins();
void registerPlatformPlugins(engine::PluginRegistry& registry);

}  // namespace quenvex::shell
