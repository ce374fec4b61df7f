/*
 * Implements the test-only probe export. It decodes the arguments, makes a fresh MethodChannel on
 * the running messenger, and starts a coroutine that awaits the call. The coroutine then
 * re-encodes the response and passes it to the caller's callback, together with whether it resumed
 * on the application's main thread.
 */
#include "main/channel_probe.h"

#include <exception>

#include <QCoreApplication>
#include <QThread>

#include "engine/host_log.h"
#include "engine/method_channel.h"
#include "main/app_runtime.h"

namespace quenvex::app {
namespace {

// The channel by value: it is made for this call alone.
QCoro::Task<void> probe(engine::MethodChannel channel, std::string method,
                        engine::EncodableValue arguments, QuenvexProbeAnswer onAnswer, void* context) {
  const engine::MethodResponse response = co_await channel.invokeMethod(std::move(method), std::move(arguments));
  // Tested after the await, because the coroutine may resume on a different thread from the one
  // that started it.
  const bool onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  const engine::Bytes reply = engine::encodeResponse(response);
  onAnswer(context, reply.data(), reply.size(), onMainThread ? 1 : 0);
}

int startProbe(const char* channel, const char* method, const std::uint8_t* encodedArguments,
               std::size_t argumentsSize, QuenvexProbeAnswer onAnswer, void* context) {
  AppRuntime* runtime = AppRuntime::instance();
  // The result is -1 both before start and when the arguments fail to decode.
  if (!runtime) return -1;
  auto arguments = engine::decodeValue({encodedArguments, argumentsSize});
  if (!arguments) return -1;
  // The task is not awaited: 0 is returned once the call is under way, and the answer arrives
  // later through onAnswer.
  probe(engine::MethodChannel(runtime->messenger(), channel), method, std::move(*arguments), onAnswer, context);
  return 0;
}

}  // namespace
}  // namespace quenvex::app

extern "C" __attribute__((visibility("default"))) int quenvex_app_channel_probe(
    const char* channel, const char* method, const std::uint8_t* encodedArguments, std::size_t argumentsSize,
    QuenvexProbeAnswer onAnswer, void* context) {
  // Exceptions are logged and turned into -1, so none crosses the C boundary.
  try {
    return quenvex::app::startProbe(channel, method, encodedArguments, argumentsSize, onAnswer, context);
  } catch (const std::exception& e) {
    quenvex::engine::hostLog("app", std::string("channel probe failed: ") + e.what());
    return -1;
  }
}
