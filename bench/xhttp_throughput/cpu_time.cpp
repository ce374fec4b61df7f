/*
 * Sums this process's user and system CPU time from getrusage, converting seconds and microseconds
 * to nanoseconds.
 */
#include "cpu_time.h"

#include <sys/resource.h>

namespace quenvex::bench {

std::uint64_t process_cpu_ns() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ns = [](const timeval& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(t.tv_usec) * 1000ull;
  };
  return ns(u.ru_utime) + ns(u.ru_stime);
}

}  // namespace quenvex::bench
