#pragma once
// The one answer a message handler owes its caller. Copies share one slot: the
// first answer is delivered (queued to the messenger's thread), a second one is
// a programming error (asserts in debug builds, logged and ignored otherwise),
// and a slot whose last copy goes away unanswered answers "not implemented",
// so that every call is answered exactly once.
#include <memory>
#include <string>

#include <QObject>

#include "engine/binary_messenger.h"

namespace quenvex::engine {

class BinaryReply {
 public:
  BinaryReply(std::string channel, QObject* deliveryContext, BinaryReplyCallback onReply);

  // May be called from any thread; the callback runs on the context's thread.
  void answer(Bytes reply) const;
  bool answered() const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

}  // namespace quenvex::engine
