#pragma once
// A clock that moves only when told to. Sleepers wake when advance() passes
// their deadline; run_advancing() jumps straight to the next deadline whenever
// the io_context has nothing else to do, so long waits cost no real time.
#include <functional>
#include <map>
#include <memory>

#include <asio/io_context.hpp>

#include "runtime/clock.h"

namespace quenvex::runtime {

class ManualClock final : public Clock, public std::enable_shared_from_this<ManualClock> {
 public:
  ManualClock();
  Instant now() const override { return now_; }
  WallTime wall_now() const override { return wall_; }
  asio::awaitable<void> sleep_until(Instant deadline) override;

  // Moves both clocks forward and wakes every sleeper that is due.
  void advance(Duration d);
  void set_wall(WallTime t) { wall_ = t; }
  std::size_t sleepers() const { return sleepers_.size(); }
  // Jumps to the earliest sleeper's deadline; false when nobody sleeps.
  bool advance_to_next();

  // Runs `io` until it stops or `done()` holds, advancing to the next
  // deadline each time the context goes idle. Returns false when nothing is
  // left to run or wake and `done()` still does not hold.
  bool run_advancing(asio::io_context& io, const std::function<bool()>& done);

 private:
  struct Sleeper;
  Instant now_;
  WallTime wall_;
  std::multimap<Instant, std::shared_ptr<Sleeper>> sleepers_;
  void wake_due();
};

}  // namespace quenvex::runtime
