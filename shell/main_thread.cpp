#include "shell/main_thread.h"

#include <exception>

#include <QCoreApplication>

#include "engine/host_log.h"

namespace quenvex::shell {

void postToMainThread(std::function<void()> work) {
  // Work that finishes after the application has gone has nowhere to go.
  auto* application = QCoreApplication::instance();
  if (!application) return;
  QMetaObject::invokeMethod(
      application,
      [work = std::move(work)] {
        try {
          work();
        } catch (const std::exception& error) {
          engine::hostLog("shell", std::string("posted work failed: ") + error.what());
        }
      },
      Qt::QueuedConnection);
}

}  // namespace quenvex::shell
