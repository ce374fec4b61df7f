#pragma once
// Milliseconds since the previous lap (or since construction).
#include <chrono>

namespace bench {

class Lap {
 public:
  double next() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace bench
