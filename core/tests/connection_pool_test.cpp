// Pruning and sweeping of pooled carrier connections.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "client/client/connection_pool.h"
#include "test_support.h"

namespace quenvex::client {
namespace {
using namespace std::chrono_literals;

// Builds a pool entry with no connection, a shared alive flag set to `alive`, the given idle start
// and the given active stream count. Prune and the sweeper look only at these fields.
std::shared_ptr<PooledConnection> entry(runtime::Instant idle_since, bool alive = true,
                                        std::uint32_t streams = 0) {
  auto c =
      std::make_shared<PooledConnection>(nullptr, std::make_shared<std::atomic<bool>>(alive), idle_since);
  c->active_streams = streams;
  return c;
}

TEST(ConnectionPool, PruneKeepsLiveBusyOrRecentlyIdleEntriesInOrder) {
  runtime::ManualClock clock;
  const auto now = clock.now();
  auto busy_old = entry(now - 1h, true, 2);
  auto idle_30s = entry(now - 30s);
  auto idle_31s = entry(now - 31s);
  auto dead_busy = entry(now, false, 3);
  auto future = entry(now + 5s);  // idle time below zero counts as zero
  PooledList list{busy_old, idle_31s, idle_30s, dead_busy, future};
  // Dead entries go even when busy. Live busy entries stay whatever their idle time. The 30 s
  // limit is inclusive: idle_30s stays and idle_31s goes. Survivors keep their relative order.
  prune(list, 30s, now);
  EXPECT_EQ(list, (PooledList{busy_old, idle_30s, future}));
}

TEST(ConnectionPool, SweeperRunsAtOnceThenEveryThirtySecondsUntilThePoolIsGone) {
  test::FakeEnv f;
  asio::io_context io;
  auto pool = std::make_shared<ConnectionPool>();
  const auto start = f.clock->now();
  auto a = SocketAddr{asio::ip::make_address("127.0.0.2"), 443};
  auto dead = entry(start, false);
  auto aging = entry(start - 10s);
  pool->with_lists([&](auto& lists) {
    lists[{a, false}] = {dead};
    lists[{a, true}] = {aging};
  });
  auto keys = [&] { return pool->with_lists([](auto& lists) { return lists.size(); }); };

  // Only the first claim succeeds, so a pool gets a single sweeper.
  ASSERT_TRUE(pool->claim_sweeper());
  EXPECT_FALSE(pool->claim_sweeper());
  asio::co_spawn(io, sweep_pool(pool, f.clock), asio::detached);
  io.poll();
  // keys() counts map keys, so this shows a key is removed once its list is empty.
  EXPECT_EQ(keys(), 1u);  // the dead entry's key went at the first tick

  // The second tick is not due yet. aging has been idle 39 s but has not been checked again.
  f.clock->advance(29s);
  io.poll();
  EXPECT_EQ(keys(), 1u);
  f.clock->advance(1s);  // second tick: idle 40 s
  io.poll();
  EXPECT_EQ(keys(), 0u);

  // Once the pool is released, the next tick ends the sweeper: no sleeper is left and the context
  // runs out of work.
  pool.reset();
  f.clock->advance(30s);
  io.poll();
  EXPECT_EQ(f.clock->sleepers(), 0u);
  EXPECT_TRUE(io.stopped());
}

}  // namespace
}  // namespace quenvex::client
