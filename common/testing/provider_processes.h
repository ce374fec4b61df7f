#pragma once
// The tunnel provider processes a test started, found by the pid file named
// on their command line: a provider is in its own session and outlives the
// program that started it, and one that has not taken its pid file's lock yet
// (just started, on a loaded machine) is found all the same.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "testing/proc_stat.h"

namespace quenvex_test {

// Every running process started with `--pid-file PID_FILE`. A process that
// a provider cloned shows its command line too (the leak checker's tracer,
// as a sanitized provider ends); it is that provider, not another.
inline std::set<pid_t> providers_started_with(const std::filesystem::path& pid_file) {
  const std::string argument = std::string("--pid-file") + '\0' + pid_file.string() + '\0';
  std::map<pid_t, pid_t> parent_of;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (read_proc_cmdline(pid).find(argument) == std::string::npos) continue;
    const auto stat = read_proc_stat(pid);
    if (stat && stat->state != 'Z' && stat->state != 'X') parent_of[pid] = stat->parent;
  }
  std::set<pid_t> found;
  for (const auto& [pid, parent] : parent_of) {
    if (parent_of.count(parent) == 0) found.insert(pid);
  }
  return found;
}

}  // namespace quenvex_test
