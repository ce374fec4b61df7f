#pragma once
// The handler end of a method channel: the host installs one handler per
// channel name; it is called on the main thread with the decoded call.
#include <functional>

#include "engine/host_messenger.h"
#include "engine/method_reply.h"

namespace quenvex::engine {

using MethodCallHandler = std::function<void(const MethodCall& call, MethodReply reply)>;

// A call that cannot be decoded is answered with the error kCodecErrorCode.
inline constexpr const char* kCodecErrorCode = "codec_error";

// An empty handler removes the channel's handler.
void setMethodCallHandler(HostMessenger& messenger, const std::string& channel, MethodCallHandler handler);

}  // namespace quenvex::engine
