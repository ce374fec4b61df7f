/*
 * Drives every Animation from one shared ticker on the application clock, and adds a repeating
 * timer and a run-after-show helper on the same clock. An Animation stores only a starting
 * progress, a target and a start time; its current progress is computed from the clock on demand,
 * so ticks just announce change. Starting any mode registers the animation with the ticker, while
 * stopping, finishing or destroying it unregisters it, and the ticker drops its timer once nothing
 * is left.
 */
#include "ui/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace quenvex::ui {

namespace {

constexpr qint64 kFrameMs = 16;

qint64 nowMs() { return app::Clock::current().now().toMSecsSinceEpoch(); }

}  // namespace

// One timer for every running animation. It fires every frame, or earlier
// when a run ends before the next frame, so a run finishes exactly at its end
// on a manual clock.
class AnimationTicker {
 public:
  static AnimationTicker& instance() {
    // Never destroyed: a timer handle must not outlive the application object.
    static auto* ticker = new AnimationTicker;
    return *ticker;
  }

  // Adding an animation that is already listed does not duplicate it but still re-arms, so a
  // restarted run's new end time is taken into account.
  void add(Animation* animation) {
    if (std::find(running_.begin(), running_.end(), animation) == running_.end()) running_.push_back(animation);
    arm();
  }

  void remove(Animation* animation) {
    std::erase(running_, animation);
    if (running_.empty()) timer_.reset();
  }

 private:
  void arm() {
    if (running_.empty()) {
      timer_.reset();
      return;
    }
    const qint64 now = nowMs();
    qint64 delay = kFrameMs;
    // Example: a run ending 5 ms from now gives a 5 ms delay instead of 16; an end already passed
    // goes negative and is clamped to 0 below. Repeating modes report the maximum end, so they
    // keep the frame delay.
    for (const Animation* animation : running_) delay = std::min(delay, animation->endMs() - now);
    delay = std::max<qint64>(delay, 0);
    timer_ = app::Clock::current().startTimer(std::chrono::milliseconds(delay), [this] { fire(); });
  }

  void fire() {
    const qint64 now = nowMs();
    // A copy is iterated because a tick's signals may start, stop or delete animations, which
    // changes running_ during the loop.
    for (Animation* animation : std::vector(running_)) {
      // An earlier animation's signal may have stopped or deleted this one.
      if (std::find(running_.begin(), running_.end(), animation) != running_.end()) animation->tick(now);
    }
    // Re-armed after the ticks so runs that just finished no longer shorten the delay.
    arm();
  }

  std::vector<Animation*> running_;
  std::unique_ptr<app::TimerHandle> timer_;
};

Animation::Animation(std::chrono::milliseconds duration, QEasingCurve curve, QObject* parent)
    : QObject(parent), duration_(duration), curve_(std::move(curve)) {}

Animation::~Animation() { AnimationTicker::instance().remove(this); }

void Animation::forward() { run(1); }

void Animation::reverse() { run(0); }

void Animation::repeat(bool reverse) { startMode(reverse ? Mode::PingPong : Mode::Repeat); }

void Animation::stop() {
  if (mode_ == Mode::Idle) return;
  // The current value is frozen into progress_ before leaving the running mode, because once idle
  // progress() returns progress_ as is.
  progress_ = progress();
  mode_ = Mode::Idle;
  AnimationTicker::instance().remove(this);
}

void Animation::setProgress(double progress) {
  stop();
  progress_ = std::clamp(progress, 0.0, 1.0);
  emit changed();
}

double Animation::progress() const { return mode_ == Mode::Idle ? progress_ : progressAt(nowMs()); }

double Animation::value() const { return curve_.valueForProgress(progress()); }

void Animation::run(double target) {
  stop();
  target_ = target;
  // With a non-positive duration, or nothing to move, the run ends on the spot without the ticker;
  // a slot on changed may delete this, hence the guard before finished.
  if (progress_ == target || duration_.count() <= 0) {
    progress_ = target;
    QPointer<Animation> alive(this);
    emit changed();
    if (alive) emit finished();
    return;
  }
  startMode(Mode::Run);
}

void Animation::startMode(Mode mode) {
  // Stopping first turns the present progress into the new starting point, so a reverse in mid-run
  // starts where the animation is.
  stop();
  mode_ = mode;
  startedAtMs_ = nowMs();
  AnimationTicker::instance().add(this);
}

double Animation::progressAt(qint64 now) const {
  // Example: duration 300 ms, 150 ms elapsed gives 0.5; a run from 0.2 toward 1 reads min(1, 0.7)
  // = 0.7. Repeat with progress_ 0.4 reads fmod(1.2, 1) = 0.2; PingPong with phase 1.3 reads 0.7.
  const double elapsed =
      duration_.count() > 0 ? static_cast<double>(now - startedAtMs_) / static_cast<double>(duration_.count()) : 1.0;
  switch (mode_) {
    case Mode::Idle:
      return progress_;
    case Mode::Run:
      if (now >= endMs()) return target_;
      return target_ > progress_ ? std::min(target_, progress_ + elapsed) : std::max(target_, progress_ - elapsed);
    case Mode::Repeat:
      return std::fmod(progress_ + elapsed, 1.0);
    case Mode::PingPong: {
      const double phase = std::fmod(progress_ + elapsed, 2.0);
      return phase <= 1.0 ? phase : 2.0 - phase;
    }
  }
  return progress_;
}

qint64 Animation::endMs() const {
  if (mode_ != Mode::Run) return std::numeric_limits<qint64>::max();
  // Example: from 0.25 to 1 over 400 ms spans 300 ms; ceil keeps the end from falling before the
  // exact moment the target is reached.
  const double span = std::abs(target_ - progress_) * static_cast<double>(duration_.count());
  return startedAtMs_ + static_cast<qint64>(std::ceil(span));
}

void Animation::tick(qint64 now) {
  const bool done = mode_ == Mode::Run && now >= endMs();
  // The animation leaves the ticker before its signals, so a slot that starts it again registers
  // afresh instead of being removed afterwards.
  if (done) {
    progress_ = target_;
    mode_ = Mode::Idle;
    AnimationTicker::instance().remove(this);
  }
  QPointer<Animation> alive(this);
  emit changed();
  if (done && alive) emit finished();
}

PeriodicTimer::PeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick, QObject* parent)
    : QObject(parent), period_(period), tick_(std::move(tick)) {
  arm();
}

PeriodicTimer::~PeriodicTimer() = default;

void PeriodicTimer::stop() { handle_.reset(); }

bool PeriodicTimer::isActive() const { return handle_ != nullptr; }

void PeriodicTimer::arm() {
  handle_ = app::Clock::current().startTimer(period_, [this] {
    // Re-armed first: the tick may stop or delete this timer.
    auto tick = tick_;
    arm();
    tick();
  });
}

namespace {

// Waits for the widget's first Show, then queues the callback; a child of the
// widget, so it goes with it.
class FirstFrameWatcher : public QObject {
 public:
  FirstFrameWatcher(QWidget* widget, std::function<void()> callback)
      : QObject(widget), widget_(widget), callback_(std::move(callback)) {
    widget->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Show) {
      widget_->removeEventFilter(this);
      // The widget as context drops the callback if the widget dies first; deleteLater because the
      // watcher is still inside its own filter call.
      QTimer::singleShot(0, widget_, std::move(callback_));
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* widget_;
  std::function<void()> callback_;
};

}  // namespace

void afterFirstFrame(QWidget* widget, std::function<void()> callback) {
  if (!widget) return;
  // A visible widget gets no further first Show, so the callback is queued at once.
  if (widget->isVisible()) {
    QTimer::singleShot(0, widget, std::move(callback));
    return;
  }
  new FirstFrameWatcher(widget, std::move(callback));
}

}  // namespace quenvex::ui
