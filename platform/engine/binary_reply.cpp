#include "engine/binary_reply.h"

#include <atomic>

#include <QMetaObject>
#include <QPointer>

#include "engine/host_log.h"

namespace quenvex::engine {

struct BinaryReply::Slot {
  std::string channel;
  QPointer<QObject> deliveryContext;
  BinaryReplyCallback onReply;
  std::atomic<bool> answered = false;

  void deliver(Bytes reply) {
    if (!deliveryContext) return;  // the messenger is gone: nobody is left to hear it
    QMetaObject::invokeMethod(
        deliveryContext.data(), [onReply = std::move(onReply), reply = std::move(reply)] { onReply(reply); },
        Qt::QueuedConnection);
  }

  ~Slot() {
    if (answered.exchange(true)) return;
    hostLog("engine", "call on " + channel + " dropped without an answer: answered not implemented");
    deliver({});
  }
};

BinaryReply::BinaryReply(std::string channel, QObject* deliveryContext, BinaryReplyCallback onReply)
    : slot_(std::make_shared<Slot>()) {
  slot_->channel = std::move(channel);
  slot_->deliveryContext = deliveryContext;
  slot_->onReply = std::move(onReply);
}

void BinaryReply::answer(Bytes reply) const {
  if (slot_->answered.exchange(true)) {
    hostLog("engine", "second answer to one call on " + slot_->channel + ": ignored");
    Q_ASSERT_X(false, "BinaryReply::answer", "a call was answered twice");
    return;
  }
  slot_->deliver(std::move(reply));
}

bool BinaryReply::answered() const { return slot_->answered.load(); }

}  // namespace quenvex::engine
