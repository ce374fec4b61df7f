#pragma once
// Client TLS configurations kept for the life of the process, one per extra
// CA file. Loading the system's trust store costs milliseconds, which a cold
// API request would otherwise pay every time. A configuration is built again
// when its CA file changes (size or modification time), so a replaced file
// is trusted without a restart. A failure is not kept, so a file fixed later
// is picked up by the next request.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "client/api/api_error.h"

namespace quenvex::client::api {

template <typename Config>
class ConfigCache {
 public:
  template <typename Make>
  ApiResult<std::shared_ptr<const Config>> get(const std::string& extra_ca_file, Make make) {
    // Taken before the build: a file changed meanwhile is seen next time.
    const Stamp stamp = stamp_of(extra_ca_file);
    std::lock_guard lock(mutex_);
    if (auto it = built_.find(extra_ca_file); it != built_.end() && it->second.stamp == stamp) {
      return it->second.config;
    }
    auto made = make();
    if (made) {
      built_.insert_or_assign(extra_ca_file, Entry{stamp, *made});
    } else {
      built_.erase(extra_ca_file);
    }
    return made;
  }

 private:
  // What tells one version of the CA file from the next; all empty for no
  // file, or for one that cannot be read (whose build then fails).
  struct Stamp {
    std::optional<std::uintmax_t> size;
    std::optional<std::filesystem::file_time_type> modified;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    std::shared_ptr<const Config> config;
  };

  static Stamp stamp_of(const std::string& path) {
    Stamp stamp;
    if (path.empty()) return stamp;
    std::error_code error;
    if (const auto size = std::filesystem::file_size(path, error); !error) stamp.size = size;
    if (const auto modified = std::filesystem::last_write_time(path, error); !error) stamp.modified = modified;
    return stamp;
  }

  std::mutex mutex_;
  std::map<std::string, Entry> built_;
};

}  // namespace quenvex::client::api
