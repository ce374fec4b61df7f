/*
 * Reads process figures for the benchmark: this process's CPU time from getrusage, another
 * process's from its /proc stat ticks, and fields of /proc/PID/status converted from kB to MiB.
 * proc_file maps pid 0 to "self", so the memory functions serve both this process and the node.
 */
#include "process_stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testing/proc_stat.h"

namespace quenvex::bench {

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(u.ru_utime) + s(u.ru_stime);
}

std::optional<double> other_process_cpu_seconds(int pid) {
  const auto stat = quenvex_test::read_proc_stat(pid);
  if (!stat) return std::nullopt;
  // Ticks over clock ticks per second: 250 ticks at 100 per second is 2.5 s.
  return static_cast<double>(stat->user_ticks + stat->system_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {
std::string proc_file(int pid, const char* name) {
  return "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/" + name;
}
}  // namespace

double status_mib(std::string_view field, int pid) {
  std::ifstream in(proc_file(pid, "status"));
  std::string line;
  while (std::getline(in, line)) {
    // The colon check keeps a field from matching a longer name that starts with it; "VmRSS:
    // 204800 kB" parses as 204800 (stod skips the spaces and stops at " kB"), giving 200 MiB.
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

bool reset_peak_resident(int pid) {
  std::ofstream out(proc_file(pid, "clear_refs"));
  out << "5";
  out.flush();
  // False when the file could not be opened or the write did not go through.
  return static_cast<bool>(out);
}

}  // namespace quenvex::bench
