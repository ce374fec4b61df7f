// The testbed's QUIC servers keep one timer for all their connections. It
// moves to an earlier deadline at once, stays put for a later one until it
// has gone off (one spurious pass then), and follows the engines after that.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "node/quic_server_loop.h"

namespace quenvex::test {
namespace {

using std::chrono::seconds;

struct TimerTestEngine {
  runtime::Instant at = runtime::Instant::max();
  runtime::Instant expiry() const { return at; }
};
struct TimerTestConn {
  TimerTestEngine engine;
};
struct TimerTestServer {
  asio::io_context io;
  asio::steady_timer timer{io};
  std::map<int, std::unique_ptr<TimerTestConn>> conns;
};

TEST(QuicServerTimer, MovesEarlierAtOnceAndLaterOnlyOnceItHasGoneOff) {
  TimerTestServer s;
  auto& engine = s.conns.emplace(1, std::make_unique<TimerTestConn>()).first->second->engine;
  const auto now = std::chrono::steady_clock::now();
  struct Step {
    const char* what;
    runtime::Instant engine_expiry;
    runtime::Instant armed_before;  // max(): leave the timer as the last step left it
    runtime::Instant armed_after;
  };
  const auto keep = runtime::Instant::max();
  const Step steps[] = {
      {"an unarmed timer takes the first deadline", now + seconds(10), keep, now + seconds(10)},
      {"an earlier deadline moves it", now + seconds(5), keep, now + seconds(5)},
      {"a later one leaves it where it is", now + seconds(20), keep, now + seconds(5)},
      {"once it has gone off it follows the engine", now + seconds(20), now - seconds(1), now + seconds(20)},
      {"no deadline at all: a pending one stays", runtime::Instant::max(), keep, now + seconds(20)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.armed_before != keep) s.timer.expires_at(step.armed_before);
    engine.at = step.engine_expiry;
    testbed::quic_server::rearm(s);
    EXPECT_EQ(s.timer.expiry(), step.armed_after);
  }
  s.conns.clear();
  s.timer.expires_at(now - seconds(1));
  testbed::quic_server::rearm(s);
  EXPECT_EQ(s.timer.expiry(), runtime::Instant::max()) << "a timer gone off with nothing to wait for";
}

}  // namespace
}  // namespace quenvex::test
