#pragma once
// Moving a manual clock on as fast as the screens allow: from one timer's
// deadline to the next, pumping the event loop at each. A running animation
// keeps a timer due every frame, so it is stepped frame by frame as before;
// a stretch with no timer due passes in a single step instead of a frame's
// worth of pumps (and paints) every 16 ms.
#include <algorithm>
#include <chrono>
#include <optional>

#include <QDateTime>

#include "screen_harness.h"
#include "services/clock.h"

namespace quenvex::screens::test {

inline void advanceByDeadlines(app::ManualClock& clock, std::chrono::milliseconds by) {
  const QDateTime target = clock.now().addMSecs(by.count());
  while (clock.now() < target) {
    const std::optional<QDateTime> due = clock.nextDeadline();
    const QDateTime next = due && *due < target ? std::max(*due, clock.now()) : target;
    // A timer due now (a zero delay) fires without moving time.
    clock.advance(std::chrono::milliseconds(clock.now().msecsTo(next)));
    ScreenHarness::pump();
  }
}

}  // namespace quenvex::screens::test
