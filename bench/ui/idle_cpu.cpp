/*
 * Measures how much a screen costs while idle: it runs the Qt event loop for a fixed time and
 * divides the process's CPU time and the number of paint events by the elapsed wall time.
 * PaintCounter filters events at the application object, which sees events sent to every object,
 * and removes itself when the measurement ends.
 */
#include "idle_cpu.h"

#include <ctime>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace quenvex::bench {

namespace {

double processCpuSeconds() {
  timespec now{};
  // Per-process CPU time in nanoseconds, counting every thread of the process.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Counts paint events of every widget in the application.
class PaintCounter final : public QObject {
 public:
  PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  long paints() const { return paints_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    // Counts without consuming: each event still reaches its widget.
    return QObject::eventFilter(watched, event);
  }

 private:
  long paints_ = 0;
};

}  // namespace

IdleCost measureIdle(std::chrono::milliseconds duration) {
  // Created here, so only paints during this measurement are counted, not those during any earlier
  // settling.
  PaintCounter counter;
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  QElapsedTimer wall;
  const double cpuBefore = processCpuSeconds();
  wall.start();
  loop.exec();
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double cpu = processCpuSeconds() - cpuBefore;
  // 0.05 CPU-seconds over 10 s of wall time gives 0.005.
  return {cpu / seconds, static_cast<double>(counter.paints()) / seconds};
}

}  // namespace quenvex::bench
