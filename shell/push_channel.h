#pragma once
// The channel "run.vobu.quenvex/push": forwards each call to the push bridge,
// which it holds weakly; once the bridge is gone, calls are answered
// "not implemented".
#include <memory>

#include "engine/host_messenger.h"
#include "shell/push_notification_bridge.h"

namespace quenvex::shell {

inline constexpr const char* kPushChannelName = "run.vobu.quenvex/push";

void openPushChannel(engine::HostMessenger& messenger, std::weak_ptr<PushNotificationBridge> bridge);

}  // namespace quenvex::shell
