/*
 * Backs the logging facade with spdlog. Each category gets its own logger, created on first use,
 * and every logger writes into one shared distributing sink. install_system_log adds a sink that
 * forwards to syslog, once. Each live Capture adds a sink that copies records into it and removes
 * that sink on destruction. A level passes through two mappings: from the facade's Level to spdlog
 * and back, then to a syslog priority.
 */
#include "log/log.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <map>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

namespace quenvex::log {

namespace {

// The final return covers a value outside the four named levels.
spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
  }
  return spdlog::level::debug;
}

// critical folds into Error; trace and any other level become Debug.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::info: return Level::Info;
    default: return Level::Debug;
  }
}

class SyslogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  SyslogSink() { ::openlog(kSubsystem.data(), LOG_PID, LOG_USER); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto& name = msg.logger_name;
    const auto& text = msg.payload;
    ::syslog(syslog_priority_of(from_spdlog(msg.level)), "%.*s: %.*s", static_cast<int>(name.size()),
             name.data(), static_cast<int>(text.size()), text.data());
  }
  void flush_() override {}
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // owner_ is not owned; the Capture destructor takes this sink out of the distributing sink.
  explicit CaptureSink(Capture* owner) : owner_(owner) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    owner_->add(Record{std::string(msg.logger_name.data(), msg.logger_name.size()), from_spdlog(msg.level),
                       std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  Capture* owner_;
};

// Every category logger writes into one distributing sink, so sinks added
// later (the system log, a test capture) reach all categories.
struct Registry {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  std::map<Capture*, std::shared_ptr<spdlog::sinks::sink>> captures;

  // The lookup and insert run under the mutex, so two threads asking for a new category get one
  // logger; std::less<> lets find take the string_view without building a string.
  spdlog::logger& logger_for(std::string_view category) {
    std::lock_guard lock(mutex);
    auto it = loggers.find(category);
    if (it == loggers.end()) {
      auto logger = std::make_shared<spdlog::logger>(std::string(category), sinks);
      // Debug, the lowest facade level, so the logger passes all four levels on to the sinks.
      logger->set_level(spdlog::level::debug);
      it = loggers.emplace(std::string(category), std::move(logger)).first;
    }
    return *it->second;
  }
};

Registry& registry() {
  // Built on first use; a function-local static is initialised once even when threads race to it.
  static Registry r;
  return r;
}

}  // namespace

namespace {
std::atomic<bool> g_system_log_installed{false};
}  // namespace

void install_system_log() {
  static std::once_flag once;
  // call_once keeps a single SyslogSink even with concurrent or repeated calls.
  std::call_once(once, [] {
    registry().sinks->add_sink(std::make_shared<SyslogSink>());
    g_system_log_installed = true;
  });
}

bool system_log_installed() { return g_system_log_installed; }

void write(std::string_view category, Level level, std::string message) {
  // Passed through "{}" so braces inside an already formatted message are not read as a format
  // again.
  registry().logger_for(category).log(to_spdlog(level), "{}", message);
}

Capture::Capture() {
  auto sink = std::make_shared<CaptureSink>(this);
  {
    std::lock_guard lock(registry().mutex);
    // The map keeps this Capture's sink so the destructor can remove that very sink.
    registry().captures[this] = sink;
  }
  registry().sinks->add_sink(sink);
}

Capture::~Capture() {
  std::shared_ptr<spdlog::sinks::sink> sink;
  {
    std::lock_guard lock(registry().mutex);
    // The sink is fetched and erased under the registry mutex; removal from the distributing sink
    // happens after the lock is released.
    sink = registry().captures[this];
    registry().captures.erase(this);
  }
  registry().sinks->remove_sink(sink);
}

void Capture::add(Record r) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(r));
}

std::vector<Record> Capture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> Capture::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) out.push_back(r.message);
  return out;
}

bool Capture::contains(std::string_view message) const {
  std::lock_guard lock(mutex_);
  return std::any_of(records_.begin(), records_.end(), [&](const Record& r) { return r.message == message; });
}

void Capture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

// The platform log's levels, one step below the facade's names: error is
// a fault, a warning an error, info the default level.
int syslog_priority_of(Level level) {
  switch (level) {
    case Level::Error: return LOG_CRIT;
    case Level::Warn: return LOG_ERR;
    case Level::Info: return LOG_NOTICE;
    case Level::Debug: return LOG_INFO;
  }
  // Reached only for a value outside the four named levels.
  return LOG_DEBUG;
}

}  // namespace quenvex::log
