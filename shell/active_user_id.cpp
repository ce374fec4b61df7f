/*
 * Holds one process-wide optional id, read and written under the same mutex; readers get a copy
 * taken while the lock is held.
 */
#include "shell/active_user_id.h"

#include <mutex>

namespace quenvex::shell {
namespace {
std::mutex g_mutex;
std::optional<std::string> g_uuid_hex;
}  // namespace

void set_active_uuid_hex(std::optional<std::string> uuid_hex) {
  std::lock_guard lock(g_mutex);
  g_uuid_hex = std::move(uuid_hex);
}

std::optional<std::string> active_uuid_hex() {
  std::lock_guard lock(g_mutex);
  return g_uuid_hex;
}

}  // namespace quenvex::shell
