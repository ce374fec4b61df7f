#pragma once
// The UI engine as the host's window sees it: the loaded application library,
// the messenger its channels run on and the plug-in registry. view() asks the
// library for its root widget; the caller's window takes ownership of it.
#include <QWidget>

#include "engine/app_library.h"
#include "engine/host_messenger.h"
#include "engine/plugin_registry.h"

namespace quenvex::engine {

class Engine {
 public:
  explicit Engine(AppLibrary library);
  // Shuts the application down: its root widget must be gone by now.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Creates the application's root widget (once); nullptr when the library gives none.
  QWidget* createView();

  HostMessenger& messenger() { return messenger_; }
  PluginRegistry& plugins() { return plugins_; }

 private:
  AppLibrary library_;
  HostMessenger messenger_;
  QuenvexHostMessenger exported_;
  PluginRegistry plugins_;
  bool viewCreated_ = false;
};

}  // namespace quenvex::engine
