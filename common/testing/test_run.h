#pragma once
// Where one test run keeps the files its fixtures write (ports, addresses,
// pids, logs): a folder of its own inside the configured one, named after the
// ctest process that runs the fixtures and the tests, so that two runs of one
// build tree never read each other's files. Outside ctest the configured path
// is used as it is. testbed/test_run.py is the fixtures' side of this rule:
//   DIR/NAME -> DIR/run-<ctest pid>/NAME
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quenvex_test {

// The pid of the nearest ctest process among this process's ancestors, or 0.
inline pid_t ctest_ancestor() {
  pid_t pid = ::getppid();
  for (int looked = 0; looked < 32 && pid > 1; ++looked) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return 0;
    if (line.substr(open + 1, close - open - 1) == "ctest") return pid;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    rest >> state >> pid;
    if (!rest) return 0;
  }
  return 0;
}

// A file of a fixture's configured folder, in this run's folder of it.
inline std::string run_file(const std::string& configured) {
  static const pid_t run = ctest_ancestor();
  if (run == 0) return configured;
  const std::filesystem::path path(configured);
  return (path.parent_path() / ("run-" + std::to_string(run)) / path.filename()).string();
}

}  // namespace quenvex_test
