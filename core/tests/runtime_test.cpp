/*
 * Checks the runtime's seams: scripted draws and how they map to bounded values, the manual
 * clock's sleeps and wall time, with_timeout, one-shot channels, Signal, and log capture and its
 * syslog mapping. Each coroutine runs through test::run with in_memory options. The loop then
 * advances the manual clock to the next sleeper's deadline whenever nothing is ready, so waits of
 * minutes cost no real time. A run also fails at once if a coroutine waits while no sleeper is
 * left to wake it. The test that lets a sleep outlive its io_context builds that context itself,
 * so the context can be destroyed while the clock lives on.
 */
#include <gtest/gtest.h>

#include <syslog.h>

#include <limits>

#include "log/log.h"
#include "runtime/async.h"
#include "runtime/signal.h"
#include "test_support.h"

namespace quenvex::runtime {
namespace {
using namespace std::chrono_literals;
using test::FakeEnv;
using test::ScriptedRandom;

TEST(Random, BelowRejectsTheBiasedTailAndMapsTheRest) {
  ScriptedRandom r;
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  // bound 3: the largest multiple of 3 not above 2^32-1 is 2^32-1 itself, so
  // 2^32-1 is rejected and the next value is taken.
  r.push(max);
  // 7 mod 3 = 1. drawn() is 2 because the rejected value also counted as a draw.
  r.push(7);
  EXPECT_EQ(r.below(3), 1u);
  EXPECT_EQ(r.drawn(), 2u);
  r.push(max - 1);  // accepted: (2^32-2) mod 3 = 2
  EXPECT_EQ(r.below(3), 2u);
  r.push(5);
  // in_range(1080, 1500) maps the draw 5 to 1080 + 5 = 1085.
  EXPECT_EQ(r.in_range(1080, 1500), 1085u);
  // A bound of 1 allows only 0. The empty queue afterwards shows that every pushed value was used.
  EXPECT_EQ(r.below(1), 0u);
  EXPECT_EQ(r.pending(), 0u);
}

TEST(Random, SystemRandomStaysInRange) {
  auto r = system_random();
  for (int i = 0; i < 1000; ++i) {
    // A thousand real draws stay within the inclusive bounds 1080..1500.
    auto v = r->in_range(1080, 1500);
    ASSERT_GE(v, 1080u);
    ASSERT_LE(v, 1500u);
  }
}

TEST(ManualClock, SleepsWakeInDeadlineOrderWithoutRealTime) {
  FakeEnv f;
  auto start = f.clock->now();
  auto order = test::run(
      [&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> seen;
        // The sleep ends only once run's loop advances the manual clock to its 300 s deadline.
        co_await f.clock->sleep_for(300s);
        seen.push_back(int((f.clock->now() - start) / 1s));
        co_await f.clock->sleep_for(0s);  // due at once, still yields
        co_await f.clock->sleep_for(60s);
        seen.push_back(int((f.clock->now() - start) / 1s));
        co_return seen;
      }(),
      f.in_memory());
  // The zero sleep adds no time, so the second reading is 300 + 60.
  EXPECT_EQ(order, (std::vector<int>{300, 360}));
  // Every sleep was woken, so none is still registered with the clock.
  EXPECT_EQ(f.clock->sleepers(), 0u);
}

TEST(ManualClock, WallClockMovesWithMonotonic) {
  ManualClock c;
  auto s = c.unix_seconds();
  auto ms = c.unix_millis();
  c.advance(1500ms);
  // The test expects a 1500 ms monotonic step to move wall time too: whole seconds by one and
  // milliseconds by 1500.
  EXPECT_EQ(c.unix_seconds(), s + 1);
  EXPECT_EQ(c.unix_millis(), ms + 1500);
  c.set_wall(WallTime{} - 5s);
  EXPECT_EQ(c.unix_seconds(), 0u);  // before the epoch reads as 0
}

// A request's runtime may go while a sleep on a longer-lived clock is still
// pending (a pool sweeper's next round); the clock must let go of it then,
// or destroying the clock later touches the dead runtime's timer service.
TEST(ManualClock, SleepDestroyedWithItsContextLeavesTheClock) {
  auto clock = std::make_shared<ManualClock>();
  {
    asio::io_context io;
    // Polling once lets the spawned coroutine start its sleep, so it is registered before the
    // context is destroyed at the end of the block.
    asio::co_spawn(io, clock->sleep_for(std::chrono::seconds(30)), asio::detached);
    io.poll();
    EXPECT_EQ(clock->sleepers(), 1u);
  }
  // Destroying the context destroyed the pending sleep, which deregistered itself. advance_to_next
  // then has no sleeper to wake and returns false.
  EXPECT_EQ(clock->sleepers(), 0u);
  EXPECT_FALSE(clock->advance_to_next());
}

TEST(Async, WithTimeoutReturnsValueOrCancelsTheLoser) {
  FakeEnv f;
  auto clock = f.clock;
  auto slow = [clock]() -> asio::awaitable<int> {
    co_await clock->sleep_for(20s);
    co_return 1;
  };
  auto r = test::run(
      [&]() -> asio::awaitable<std::pair<std::optional<int>, std::optional<int>>> {
        // A 15 s limit against a 20 s sleep: the timer wins, the result is nullopt and the sleep
        // is cancelled. With a 25 s limit the sleep ends first at 20 s and yields 1.
        auto late = co_await with_timeout(*clock, 15s, slow());
        auto early = co_await with_timeout(*clock, 25s, slow());
        co_return std::pair{late, early};
      }(),
      f.in_memory());
  EXPECT_EQ(r.first, std::nullopt);
  EXPECT_EQ(r.second, 1);
  EXPECT_EQ(clock->sleepers(), 0u);  // the cancelled sleep left nothing behind
}

TEST(Async, OneShotDeliversValueOrSenderRelease) {
  FakeEnv f;
  auto clock = f.clock;
  auto r = test::run(
      [&]() -> asio::awaitable<std::pair<std::optional<int>, std::optional<int>>> {
        auto ex = co_await asio::this_coro::executor;
        auto [tx1, rx1] = make_oneshot<int>(ex);
        auto [tx2, rx2] = make_oneshot<int>(ex);
        asio::co_spawn(
            ex,
            [clock, a = std::move(tx1), b = std::move(tx2)]() mutable -> asio::awaitable<void> {
              co_await clock->sleep_for(1s);
              // a sends 42 at 1 s. At 2 s, b is moved into the inner scope and destroyed there
              // without sending, so rx2's wait ends with nullopt and does not hang.
              a.send(42);
              co_await clock->sleep_for(1s);
              {
                auto gone = std::move(b);
              }  // released without a value
            },
            asio::detached);
        auto v1 = co_await rx1.wait();
        auto v2 = co_await rx2.wait();
        co_return std::pair{v1, v2};
      }(),
      f.in_memory());
  EXPECT_EQ(r.first, 42);
  EXPECT_EQ(r.second, std::nullopt);
}

TEST(Async, OneShotWaitHonoursCancellation) {
  FakeEnv f;
  auto clock = f.clock;
  bool timed_out = test::run(
      [&]() -> asio::awaitable<bool> {
        auto [tx, rx] = make_oneshot<int>(co_await asio::this_coro::executor);
        // Nothing is sent, so the wait is cancelled at 2 s with no value. The sender still sees an
        // open receiver until rx.close() is called.
        auto got = co_await with_timeout(*clock, 2s, rx.wait());
        EXPECT_FALSE(tx.receiver_closed());
        rx.close();
        EXPECT_TRUE(tx.receiver_closed());
        co_return !got.has_value();
      }(),
      f.in_memory());
  EXPECT_TRUE(timed_out);
}

TEST(Signal, KeepsOnePendingNotifyAndTellsItFromCancellation) {
  FakeEnv f;
  auto clock = f.clock;
  asio::io_context io;
  // The Signal is bound to its own io_context, and run drives that same context so the signal's
  // waiters resume there.
  Signal signal(io.get_executor());
  auto steps = test::run(
      io,
      [&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        signal.notify();
        signal.notify();  // kept once, not counted
        co_await signal.wait();
        seen.push_back("pending taken");
        // The pending notify was already taken, so this wait finds nothing and times out after 1 s
        // of fake time.
        seen.push_back(co_await with_timeout(*clock, 1s, signal.wait()) ? "woken" : "timed out");
        auto waker = [&]() -> asio::awaitable<void> {
          co_await clock->sleep_for(5s);
          signal.notify();
        };
        using namespace asio::experimental::awaitable_operators;
        // The wait and the waker run side by side. The waker's notify at 5 s releases the wait,
        // and both sides finish.
        co_await (signal.wait() && waker());
        seen.push_back("woken by notify");
        co_return seen;
      }(),
      f.in_memory());
  EXPECT_EQ(steps, (std::vector<std::string>{"pending taken", "timed out", "woken by notify"}));
  // Every notify was consumed, so none is left pending.
  EXPECT_FALSE(signal.pending());
}

TEST(Log, CaptureKeepsCategoryLevelAndExactText) {
  // Records are collected only while the capture object lives, in the order they were logged.
  log::Capture capture;
  log::info(log::category::kClient, "[client] opened {} tunnel(s)", 2);
  log::error(log::category::kQuic, "[quic] failed: {}", "x");
  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  // The category is stored as its full string, and the message is the formatted text.
  EXPECT_EQ(records[0].category, "quenvex::client::client");
  EXPECT_EQ(records[0].message, "[client] opened 2 tunnel(s)");
  EXPECT_EQ(records[0].level, log::Level::Info);
  EXPECT_EQ(records[1].level, log::Level::Error);
  EXPECT_TRUE(capture.contains("[quic] failed: x"));
}

TEST(Log, LevelsMapOntoSyslogPriorities) {
  // Each level maps one step more severe than its name suggests, for example Error to LOG_CRIT and
  // Debug to LOG_INFO.
  EXPECT_EQ(log::syslog_priority_of(log::Level::Error), LOG_CRIT);
  EXPECT_EQ(log::syslog_priority_of(log::Level::Warn), LOG_ERR);
  EXPECT_EQ(log::syslog_priority_of(log::Level::Info), LOG_NOTICE);
  EXPECT_EQ(log::syslog_priority_of(log::Level::Debug), LOG_INFO);
  log::install_system_log();  // twice is harmless
  log::install_system_log();
  // The test only checks that a debug record sent after installing goes through without failing.
  log::debug(log::category::kFfi, "[ffi] system log reached");
}

}  // namespace
}  // namespace quenvex::runtime
