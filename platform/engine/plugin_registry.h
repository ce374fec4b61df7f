#pragma once
// Where the platform plug-ins of the application layer register: each gets a
// registrar named after it, which lends it the messenger for its channels.
#include <string>
#include <vector>

#include "engine/host_messenger.h"

namespace quenvex::engine {

class PluginRegistrar {
 public:
  PluginRegistrar(HostMessenger& messenger, std::string pluginName)
      : messenger_(messenger), pluginName_(std::move(pluginName)) {}

  HostMessenger& messenger() const { return messenger_; }
  const std::string& pluginName() const { return pluginName_; }

 private:
  HostMessenger& messenger_;
  std::string pluginName_;
};

class PluginRegistry {
 public:
  explicit PluginRegistry(HostMessenger& messenger) : messenger_(messenger) {}

  PluginRegistrar registrarFor(const std::string& pluginName);
  // In the order of registration.
  const std::vector<std::string>& pluginNames() const { return pluginNames_; }

 private:
  HostMessenger& messenger_;
  std::vector<std::string> pluginNames_;
};

}  // namespace quenvex::engine
