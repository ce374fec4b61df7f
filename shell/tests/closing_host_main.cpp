// A host in miniature for the closing test: one window, one API request
// that never ends in the core, and the program's own ending. The window
// closes as soon as the request has reached the core.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include "engine/encodable_value.h"
#include "engine/method_reply.h"
#include "shell/api_request_bridge.h"
#include "shell/process_end.h"

namespace {

using namespace quenvex;

// A core whose request blocks its worker for good.
shell::CoreApi blockingCore(QWidget& window) {
  static int context = 0;
  return shell::CoreApi{
      .newContext = [](const char*, const char*) { return reinterpret_cast<quenvex_context*>(&context); },
      .setVlessCarrier = [](quenvex_context*, const char*) { return QUENVEX_OK; },
      .httpEnvelope = [&window](const quenvex_context*, const char*, const char*, const std::uint8_t*, std::size_t,
                                const char*, std::uint8_t, std::uint8_t**, std::size_t*) -> std::int32_t {
        std::printf("request running\n");
        std::fflush(stdout);
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        never.wait(lock, [] { return false; });
        return QUENVEX_OK;
      },
      .quicEnvelope = {},
      .bytesFree = [](std::uint8_t*, std::size_t) {},
      .contextFree = [](quenvex_context*) {},
  };
}

int runUntilClosed() {
  QWidget window;
  window.show();
  const shell::ApiRequestBridge bridge(blockingCore(window), "0123456789abcdef0123456789abcdef");
  engine::BinaryReply slot("run.vobu.quenvex/vpn", &window, [](engine::Bytes) {});
  bridge.httpRequest(engine::EncodableMap{{"method", "GET"}, {"path", "/x"}, {"serverGroups", "[]"}},
                     engine::MethodReply(slot));
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return shell::endProcess(runUntilClosed());
}
