#include "shell/api_request_bridge.h"

namespace quenvex::shell {

// Not built yet: both answer "not implemented".
void handleHttpRequest(const engine::EncodableValue&, engine::MethodReply reply) { reply.notImplemented(); }
void handleQuicRequest(const engine::EncodableValue&, engine::MethodReply reply) { reply.notImplemented(); }

}  // namespace quenvex::shell
