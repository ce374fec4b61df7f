#pragma once
// The application's developer log: one call per event, the service (or
// screen) name as the logger, the message starting with its bracketed tag.
// Secrets never reach it but by their length.
#include <functional>

#include <QString>

namespace quenvex::app {

enum class LogLevel { Info, Error };

struct LogRecord {
  QString logger;
  QString message;
  LogLevel level = LogLevel::Info;
};

void devLog(const QString& logger, const QString& message, LogLevel level = LogLevel::Info);

// Where records go: standard error ("[logger] message") unless a sink is set;
// tests capture with one. An empty function restores standard error.
using LogSink = std::function<void(const LogRecord&)>;
void setLogSink(LogSink sink);

}  // namespace quenvex::app
