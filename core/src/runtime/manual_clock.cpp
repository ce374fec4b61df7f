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
};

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
  auto it = sleepers_.emplace(deadline, sleeper);
  try {
    co_await sleeper->due.wait();
  } catch (const std::system_error&) {
    sleepers_.erase(it);  // cancelled before it was due: still ours to remove
    throw;
  }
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
