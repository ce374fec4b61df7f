#pragma once
// The peak of this process's resident memory from a reset on (Linux), for
// the tests and benchmarks that bound what an operation holds at once.
#include <fstream>
#include <sstream>
#include <string>

namespace quenvex_test {

class PeakMemory {
 public:
  // False where the kernel cannot reset the peak.
  bool reset() {
    std::ofstream clear("/proc/self/clear_refs");
    if (!(clear << "5" << std::flush)) return false;
    start_ = field("VmRSS:");
    return start_ > 0;
  }
  // How far above the resident memory at the reset the peak went, in bytes.
  long long growth() const { return field("VmHWM:") - start_; }

 private:
  static long long field(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string row; std::getline(status, row);) {
      if (row.rfind(name, 0) != 0) continue;
      std::istringstream value(row.substr(name.size()));
      long long kib = 0;
      value >> kib;
      return kib * 1024;
    }
    return 0;
  }
  long long start_ = 0;
};

}  // namespace quenvex_test
