#pragma once
// The core's logging facade. Lines go to the system log under the ident
// "vobu.run.quenvex"; the category (the module path, e.g.
// "quenvex::client::client") travels with every line. Levels map onto syslog
// priorities as the platform's log does: error -> fault (LOG_CRIT),
// warn -> error (LOG_ERR), info -> default (LOG_NOTICE), debug -> info (LOG_INFO).
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quenvex::log {

inline constexpr std::string_view kSubsystem = "vobu.run.quenvex";

namespace category {
inline constexpr std::string_view kFfi = "quenvex::ffi";
inline constexpr std::string_view kDns = "quenvex::dns::dns";
inline constexpr std::string_view kApi = "quenvex::client::api";
inline constexpr std::string_view kClient = "quenvex::client::client";
inline constexpr std::string_view kQuic = "quenvex::transport::quic";
inline constexpr std::string_view kXhttp = "quenvex::transport::xhttp";
inline constexpr std::string_view kTls = "quenvex::transport::tls";
}  // namespace category

enum class Level { Error, Warn, Info, Debug };

struct Record {
  std::string category;
  Level level;
  std::string message;
};

// Sends lines to the system log. Idempotent; the first call wins.
void install_system_log();
bool system_log_installed();

// Keeps every line in memory while alive, for tests that check exact lines.
// Lines still go to the system log if it is installed.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  std::vector<std::string> messages() const;
  bool contains(std::string_view message) const;
  void clear();

  // Called by the facade; not for direct use.
  void add(Record r);

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

void write(std::string_view category, Level level, std::string message);

// The syslog priority a level is written with.
int syslog_priority_of(Level level);

template <typename... Args>
void error(std::string_view cat, fmt::format_string<Args...> f, Args&&... args) {
  write(cat, Level::Error, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(std::string_view cat, fmt::format_string<Args...> f, Args&&... args) {
  write(cat, Level::Warn, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void info(std::string_view cat, fmt::format_string<Args...> f, Args&&... args) {
  write(cat, Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(std::string_view cat, fmt::format_string<Args...> f, Args&&... args) {
  write(cat, Level::Debug, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace quenvex::log
