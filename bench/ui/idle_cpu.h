#pragma once
// What one screen state costs while it is left alone: process CPU time over
// wall time, and the paints the window received meanwhile.
#include <chrono>

#include <QObject>

namespace quenvex::bench {

struct IdleCost {
  double cpuSecondsPerSecond = 0;
  double paintsPerSecond = 0;
};

// Runs the event loop for `duration` of real time and measures it.
IdleCost measureIdle(std::chrono::milliseconds duration);

}  // namespace quenvex::bench
