#include "engine/remote_messenger.h"

#include <exception>
#include <memory>

#include "engine/host_log.h"

namespace quenvex::engine {
namespace {

// The host calls this exactly once per send; it owns the callback from then on.
void receiveReply(void* context, const std::uint8_t* reply, std::size_t size) noexcept {
  std::unique_ptr<BinaryReplyCallback> onReply(static_cast<BinaryReplyCallback*>(context));
  try {
    (*onReply)(size == 0 ? Bytes{} : Bytes(reply, reply + size));
  } catch (const std::exception& e) {
    hostLog("engine", std::string("reply handler failed: ") + e.what());
  } catch (...) {
    hostLog("engine", "reply handler failed");
  }
}

}  // namespace

void RemoteMessenger::send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) {
  auto context = std::make_unique<BinaryReplyCallback>(std::move(onReply));
  host_.send(host_.context, channel.c_str(), message.data(), message.size(), &receiveReply, context.release());
}

}  // namespace quenvex::engine
