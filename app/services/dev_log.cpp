/*
 * Sends each developer-log record to the installed sink, or writes it as one UTF-8 line on
 * standard error when none is set.
 */
#include "services/dev_log.h"

#include <cstdio>

namespace quenvex::app {
namespace {

LogSink& sink() {
  // A function-local static, so the sink exists on first use whatever order static objects start
  // in.
  static LogSink installed;
  return installed;
}

}  // namespace

void devLog(const QString& logger, const QString& message, LogLevel level) {
  LogRecord record{logger, message, level};
  if (sink()) {
    sink()(record);
    return;
  }
  const QByteArray line = QStringLiteral("[%1] %2\n").arg(logger, message).toUtf8();
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
}

void setLogSink(LogSink newSink) { sink() = std::move(newSink); }

}  // namespace quenvex::app
