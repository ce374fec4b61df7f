#include "engine/host_messenger.h"

#include <exception>

#include <QMetaObject>

#include "engine/host_log.h"

namespace quenvex::engine {

HostMessenger::HostMessenger(QObject* parent) : QObject(parent) {}

void HostMessenger::setMessageHandler(const std::string& channel, MessageHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

void HostMessenger::send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) {
  ++unanswered_;
  onReply = [this, onReply = std::move(onReply)](Bytes reply) {
    --unanswered_;
    onReply(std::move(reply));
  };
  QMetaObject::invokeMethod(
      this,
      [this, channel, message = std::move(message), onReply = std::move(onReply)]() mutable {
        deliver(channel, std::move(message), std::move(onReply));
      },
      Qt::QueuedConnection);
}

void HostMessenger::deliver(const std::string& channel, Bytes message, BinaryReplyCallback onReply) {
  BinaryReply reply(channel, this, std::move(onReply));
  auto handler = handlers_.find(channel);
  if (handler == handlers_.end()) {
    reply.answer({});
    return;
  }
  // Copied: a handler may replace itself while it runs.
  auto handle = handler->second;
  try {
    handle(std::move(message), reply);
  } catch (const std::exception& e) {
    hostLog("engine", "handler on " + channel + " failed: " + e.what());
  } catch (...) {
    hostLog("engine", "handler on " + channel + " failed");
  }
}

}  // namespace quenvex::engine
