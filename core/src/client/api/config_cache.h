#pragma once
// Client TLS configurations kept for the life of the process, one per extra
// CA file. Loading the system's trust store costs milliseconds, which a cold
// API request would otherwise pay every time. A failure is not kept, so a
// file fixed later is picked up by the next request.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "client/api/api_error.h"

namespace quenvex::client::api {

template <typename Config>
class ConfigCache {
 public:
  template <typename Make>
  ApiResult<std::shared_ptr<const Config>> get(const std::string& extra_ca_file, Make make) {
    std::lock_guard lock(mutex_);
    if (auto it = built_.find(extra_ca_file); it != built_.end()) return it->second;
    auto made = make();
    if (made) built_.emplace(extra_ca_file, *made);
    return made;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Config>> built_;
};

}  // namespace quenvex::client::api
