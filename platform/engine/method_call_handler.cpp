#include "engine/method_call_handler.h"

#include "engine/host_log.h"

namespace quenvex::engine {

void setMethodCallHandler(HostMessenger& messenger, const std::string& channel, MethodCallHandler handler) {
  if (!handler) {
    messenger.setMessageHandler(channel, {});
    return;
  }
  messenger.setMessageHandler(
      channel, [channel, handler = std::move(handler)](Bytes message, BinaryReply binaryReply) {
        MethodReply reply(std::move(binaryReply));
        auto call = decodeMethodCall(message);
        if (!call) {
          hostLog("engine", "undecodable call on " + channel + ": " + call.error().text());
          reply.error(kCodecErrorCode, call.error().text());
          return;
        }
        handler(*call, std::move(reply));
      });
}

}  // namespace quenvex::engine
