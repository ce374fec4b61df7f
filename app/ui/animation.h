#pragma once
// Animations on the application's clock (app::Clock::current(), a manual
// clock in tests): one ~16 ms ticker runs while any animation runs and reads
// the clock's time, so a test moves every animation by advancing its clock.
#include <chrono>
#include <functional>
#include <memory>

#include <QEasingCurve>
#include <QObject>
#include <QWidget>

#include "services/clock.h"

namespace quenvex::ui {

class Animation : public QObject {
  Q_OBJECT
 public:
  Animation(std::chrono::milliseconds duration, QEasingCurve curve = QEasingCurve::Linear,
            QObject* parent = nullptr);
  ~Animation() override;

  // Runs from the current progress to 1 (forward) or 0 (reverse).
  void forward();
  void reverse();
  // Runs 0 → 1 again and again until stopped; with `reverse`, 0 → 1 → 0 and
  // so on (a pulse).
  void repeat(bool reverse = false);
  void stop();                      // stays where it is
  void setProgress(double progress);  // 0..1, stops it
  bool isRunning() const { return mode_ != Mode::Idle; }

  // Read from the clock while running, so exact at any moment of a manual clock.
  double progress() const;  // 0..1, linear in time
  double value() const;     // progress through the curve

  std::chrono::milliseconds duration() const { return duration_; }
  // Takes effect at the next forward/reverse/repeat (an exit may be shorter).
  void setDuration(std::chrono::milliseconds duration) { duration_ = duration; }

 signals:
  void changed();   // after every tick and every setProgress
  void finished();  // a forward or reverse run reached its end

 private:
  friend class AnimationTicker;
  enum class Mode { Idle, Run, Repeat, PingPong };

  void tick(qint64 nowMs);
  void run(double target);
  void startMode(Mode mode);
  double progressAt(qint64 nowMs) const;
  // When a run reaches its target; max for repeating modes.
  qint64 endMs() const;

  std::chrono::milliseconds duration_;
  QEasingCurve curve_;
  Mode mode_ = Mode::Idle;
  double progress_ = 0;  // while idle; the starting point while running
  double target_ = 1;
  qint64 startedAtMs_ = 0;
};

// A timer that fires every `period` on the application's clock until
// destroyed or stopped.
class PeriodicTimer : public QObject {
  Q_OBJECT
 public:
  PeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick, QObject* parent = nullptr);
  ~PeriodicTimer() override;
  void stop();
  bool isActive() const;

 private:
  void arm();
  std::chrono::milliseconds period_;
  std::function<void()> tick_;
  std::unique_ptr<app::TimerHandle> handle_;
};

// Runs `callback` once `widget` has been shown ("after the first frame"),
// from the event loop; never if the widget is destroyed first.
void afterFirstFrame(QWidget* widget, std::function<void()> callback);

}  // namespace quenvex::ui
