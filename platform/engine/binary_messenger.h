#pragma once
// The caller's view of the messenger: encoded bytes out on a named channel,
// encoded bytes back. This is all that crosses the library boundary.
#include <functional>
#include <string>

#include "engine/standard_codec.h"

namespace quenvex::engine {

// Called with the encoded reply; an empty reply means not implemented (also
// for a channel without a handler).
using BinaryReplyCallback = std::function<void(Bytes reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // `onReply` runs exactly once, on the main thread, from the event loop:
  // never from inside send(), so a caller is never re-entered.
  virtual void send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) = 0;
};

}  // namespace quenvex::engine
