#include "runtime/manual_clock.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/signal.h"

namespace quenvex::runtime {

// Notified once, when advance() passes its deadline.
struct ManualClock::Sleeper {
  explicit Sleeper(const asio::any_io_executor& ex) : due(ex) {}
  Signal due;
  bool queued = true;  // still in the clock's map
};

namespace {
// Takes a sleeper that never came due out of the clock's map, however its
// sleep ends: cancelled, or destroyed with its io_context. A sleeper left
// behind would outlive the timer service its signal was made on.
// A clock that no shared_ptr owns must outlive its io_context.
template <typename Map>
struct SleeperRemoval {
  std::weak_ptr<void> clock_alive;
  bool shared_clock = !clock_alive.expired();
  Map& sleepers;
  typename Map::mapped_type sleeper;
  typename Map::iterator entry;  // valid while the sleeper is queued
  ~SleeperRemoval() {
    if ((!shared_clock || !clock_alive.expired()) && sleeper->queued) sleepers.erase(entry);
  }
};
}  // namespace

// Far from zero so "now minus a long delay" never reaches the clock's epoch.
ManualClock::ManualClock()
    : now_(Instant{} + std::chrono::hours(24 * 365)),
      wall_(WallTime{} + std::chrono::seconds(1'700'000'000)) {}

asio::awaitable<void> ManualClock::sleep_until(Instant deadline) {
  auto ex = co_await asio::this_coro::executor;
  if (deadline <= now_) {
    // Still yield once, so a loop of due sleeps cannot starve the context.
    co_await asio::post(ex, asio::use_awaitable);
    co_return;
  }
  auto sleeper = std::make_shared<Sleeper>(ex);
  SleeperRemoval<decltype(sleepers_)> removal{.clock_alive = weak_from_this(),
                                              .sleepers = sleepers_,
                                              .sleeper = sleeper,
                                              .entry = sleepers_.emplace(deadline, sleeper)};
  co_await sleeper->due.wait();
}

void ManualClock::advance(Duration d) {
  now_ += d;
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  wake_due();
}

void ManualClock::wake_due() {
  while (!sleepers_.empty() && sleepers_.begin()->first <= now_) {
    auto sleeper = sleepers_.begin()->second;
    sleepers_.erase(sleepers_.begin());
    sleeper->queued = false;
    sleeper->due.notify();
  }
}

bool ManualClock::advance_to_next() {
  if (sleepers_.empty()) return false;
  advance(sleepers_.begin()->first - now_);
  return true;
}

bool ManualClock::run_advancing(asio::io_context& io, const std::function<bool()>& done) {
  for (;;) {
    io.restart();
    io.poll();
    if (done()) return true;
    if (!advance_to_next()) return false;
  }
}

}  // namespace quenvex::runtime
