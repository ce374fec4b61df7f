#pragma once
// The program's one window. On construction, in this order: the engine's view
// becomes the content (the window's frame stays as it was), the platform
// plug-ins register, and the VPN and push channels open. The channels are not
// kept here: each lives on through its handler in the engine's messenger.
// Ctrl+Q quits the program from anywhere in it, as an application menu's Quit.
#include <memory>

#include <QMainWindow>

#include "engine/engine.h"
#include "shell/push_notification_bridge.h"

namespace quenvex::shell {

class MainWindow final : public QMainWindow {
 public:
  MainWindow(engine::Engine& engine, std::weak_ptr<PushNotificationBridge> push = PushNotificationBridge::shared(),
             QWidget* parent = nullptr);

  // Makes `view` the content without moving or resizing the window.
  void installEngineView(QWidget* view);

 private:
  void addQuitShortcut();
};

}  // namespace quenvex::shell
