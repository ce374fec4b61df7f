#pragma once
// What the benchmark reads about processes: CPU time, resident memory, and
// the node's CPU time from /proc when its pid is known.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quenvex::bench {

// User + system seconds of this process.
double process_cpu_seconds();
// User + system seconds of another process, from /proc/PID/stat.
std::optional<double> other_process_cpu_seconds(int pid);
// A "kB" field of /proc/PID/status (VmRSS, VmHWM), in MiB; 0 when unreadable.
// `pid` 0: this process.
double status_mib(std::string_view field, int pid = 0);
// Starts a new high-water mark of resident memory at the current size, of
// this process or of `pid`; false where the kernel does not allow it.
bool reset_peak_resident(int pid = 0);

}  // namespace quenvex::bench
