#include "engine/exported_messenger.h"

#include <exception>

#include "engine/host_log.h"

namespace quenvex::engine {
namespace {

void sendFromApp(void* context, const char* channel, const std::uint8_t* message, std::size_t size,
                 QuenvexReplyFunction onReply, void* replyContext) noexcept {
  try {
    auto* messenger = static_cast<HostMessenger*>(context);
    Bytes bytes = size == 0 ? Bytes{} : Bytes(message, message + size);
    messenger->send(channel, std::move(bytes), [onReply, replyContext](Bytes reply) {
      onReply(replyContext, reply.data(), reply.size());
    });
  } catch (const std::exception& e) {
    hostLog("engine", std::string("send from the application failed: ") + e.what());
  } catch (...) {
    hostLog("engine", "send from the application failed");
  }
}

}  // namespace

QuenvexHostMessenger exportMessenger(HostMessenger& messenger) {
  return {.context = &messenger, .send = &sendFromApp};
}

}  // namespace quenvex::engine
