#pragma once
// The host's messenger: one message handler per channel name, every message
// delivered from the main thread's event loop (queued, never re-entrant), and
// every message answered exactly once through its BinaryReply.
#include <map>

#include <QObject>

#include "engine/binary_messenger.h"
#include "engine/binary_reply.h"

namespace quenvex::engine {

class HostMessenger final : public QObject, public BinaryMessenger {
 public:
  // A handler may answer at once or later (from a posted completion).
  using MessageHandler = std::function<void(Bytes message, BinaryReply reply)>;

  explicit HostMessenger(QObject* parent = nullptr);

  // An empty handler removes the channel's handler.
  void setMessageHandler(const std::string& channel, MessageHandler handler);
  void send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) override;

  // Calls sent and not answered yet: a program that ends while one is out
  // leaves its caller waiting for good.
  int unansweredCalls() const { return unanswered_; }

 private:
  void deliver(const std::string& channel, Bytes message, BinaryReplyCallback onReply);

  std::map<std::string, MessageHandler> handlers_;
  int unanswered_ = 0;
};

}  // namespace quenvex::engine
