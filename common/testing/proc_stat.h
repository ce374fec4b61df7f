#pragma once
// The one reader of /proc/<pid>/stat for the test programs. The command name
// sits in parentheses and may itself hold spaces or ')': the fields that
// follow start after the last ')'.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace quenvex_test {

struct ProcStat {
  std::string name;               // the command name (at most 15 characters)
  char state = 0;                 // 'R', 'S', 'Z', ...
  pid_t parent = 0;               // the parent's pid
  unsigned long long user_ticks = 0;    // CPU time in user mode, in clock ticks
  unsigned long long system_ticks = 0;  // CPU time in the kernel, in clock ticks
  unsigned long long start_ticks = 0;   // start after boot, in clock ticks
};

inline std::optional<ProcStat> read_proc_stat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat stat;
  stat.name = line.substr(open + 1, close - open - 1);
  std::istringstream fields(line.substr(close + 1));
  fields >> stat.state >> stat.parent;
  std::string skipped;
  for (int field = 5; field < 14 && fields >> skipped; ++field) {
  }
  fields >> stat.user_ticks >> stat.system_ticks;
  for (int field = 16; field < 22 && fields >> skipped; ++field) {
  }
  fields >> stat.start_ticks;
  if (!fields) return std::nullopt;
  return stat;
}

// Whether the process exists and has not ended (an ended child may linger
// unreaped as a zombie: it runs no more).
inline bool running(pid_t pid) {
  const auto stat = read_proc_stat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

// The process's command line, its arguments each ended by a NUL; empty when
// it has gone. A process that ends while it is read makes the read fail with
// ESRCH, which a stream would turn into an exception.
inline std::string read_proc_cmdline(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  ::close(fd);
  return text;
}

}  // namespace quenvex_test
