#include "engine/method_channel.h"

#include <coroutine>

#include "engine/method_call_handler.h"

namespace quenvex::engine {
namespace {

// Suspends until the messenger hands back the reply bytes. The messenger
// never answers from inside send(), and answers exactly once.
class ReplyAwaiter {
 public:
  ReplyAwaiter(BinaryMessenger& messenger, const std::string& channel, Bytes message)
      : messenger_(messenger), channel_(channel), message_(std::move(message)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    messenger_.send(channel_, std::move(message_), [this, waiting](Bytes reply) {
      reply_ = std::move(reply);
      waiting.resume();
    });
  }
  Bytes await_resume() { return std::move(reply_); }

 private:
  BinaryMessenger& messenger_;
  const std::string& channel_;
  Bytes message_;
  Bytes reply_;
};

}  // namespace

QCoro::Task<MethodResponse> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) const {
  // Copied into the frame: the channel object may go before the answer comes.
  const std::string channel = name_;
  BinaryMessenger& messenger = messenger_;
  // Named steps, not temporaries inside the co_await expression: g++ 12
  // mishandles the lifetime of braced temporaries there.
  const MethodCall call{std::move(method), std::move(arguments)};
  Bytes message = encodeMethodCall(call);
  ReplyAwaiter awaiter(messenger, channel, std::move(message));
  const Bytes reply = co_await awaiter;
  auto response = decodeResponse(reply);
  if (!response) co_return MethodError{kCodecErrorCode, response.error().text(), {}};
  co_return std::move(*response);
}

}  // namespace quenvex::engine
