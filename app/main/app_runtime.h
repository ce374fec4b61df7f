#pragma once
// What the application layer holds between create_root_widget and shut_down:
// the messenger the host lent it, the two channels to the host, the language
// controller and the desktop's preferences (both outlive the root widget).
#include <memory>

#include "engine/app_interface.h"
#include "engine/method_channel.h"
#include "engine/remote_messenger.h"
#include "services/app_locale_controller.h"

namespace quenvex::desktop {
class DesktopPreferences;
}

namespace quenvex::app {

inline constexpr const char* kVpnChannelName = "run.vobu.quenvex/vpn";
inline constexpr const char* kPushChannelName = "run.vobu.quenvex/push";

class AppRuntime {
 public:
  explicit AppRuntime(const QuenvexHostMessenger& host);
  ~AppRuntime();

  // The running instance, or nullptr before start and after shut-down.
  static AppRuntime* instance();
  static void start(const QuenvexHostMessenger& host);
  static void stop();

  engine::BinaryMessenger& messenger() { return messenger_; }
  const engine::MethodChannel& vpnChannel() const { return vpn_; }
  const engine::MethodChannel& pushChannel() const { return push_; }
  AppLocaleController& localeController() { return localeController_; }
  const std::shared_ptr<desktop::DesktopPreferences>& desktopPreferences() const { return desktop_; }

 private:
  engine::RemoteMessenger messenger_;
  engine::MethodChannel vpn_;
  engine::MethodChannel push_;
  AppLocaleController localeController_;
  std::shared_ptr<desktop::DesktopPreferences> desktop_;
};

}  // namespace quenvex::app
