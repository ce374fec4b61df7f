#pragma once
// The API request bridge: "httpRequest" and "quicRequest" of the VPN channel,
// run through the core's C interface off the main thread and answered on it.
#include "engine/encodable_value.h"
#include "engine/method_reply.h"

namespace quenvex::shell {

void handleHttpRequest(const engine::EncodableValue& arguments, engine::MethodReply reply);
void handleQuicRequest(const engine::EncodableValue& arguments, engine::MethodReply reply);

}  // namespace quenvex::shell
