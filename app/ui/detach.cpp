/*
 * Wraps a detached task in a coroutine that awaits it and logs any exception under the given
 * logger with a "[detach]" prefix, so the exception goes no further.
 */
#include "ui/detach.h"

#include <exception>

#include "services/dev_log.h"

namespace quenvex::ui {

namespace {

QCoro::Task<void> runCaught(QCoro::Task<void> task, QString logger) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    app::devLog(logger, QStringLiteral("[detach] failed: ") + QString::fromUtf8(error.what()), app::LogLevel::Error);
  } catch (...) {
    app::devLog(logger, QStringLiteral("[detach] failed: unknown error"), app::LogLevel::Error);
  }
}

}  // namespace

void detach(QCoro::Task<void> task, QString logger) { runCaught(std::move(task), std::move(logger)); }

}  // namespace quenvex::ui
