#include "engine/plugin_registry.h"

namespace quenvex::engine {

PluginRegistrar PluginRegistry::registrarFor(const std::string& pluginName) {
  pluginNames_.push_back(pluginName);
  return PluginRegistrar(messenger_, pluginName);
}

}  // namespace quenvex::engine
