// Group and server choice on a manual clock with scripted random draws.
#include <gtest/gtest.h>

#include "client/client/server_selector.h"
#include "test_support.h"

namespace quenvex::client {
namespace {
using namespace std::chrono_literals;

ServerSetup server(std::uint16_t port, bool cdn) {
  return ServerSetup{{}, "sni", SocketAddr{asio::ip::make_address("127.0.0.2"), port}, cdn};
}

class Selector : public ::testing::Test {
 protected:
  test::FakeEnv f;

  // `groups` groups of one cdn server each (port 1000 + index); the first
  // active group and the first rotation delay are scripted.
  std::shared_ptr<ServerSelector> make(std::size_t groups, std::uint32_t active = 0,
                                       std::uint32_t delay_over_min = 0) {
    ServerGroups g;
    for (std::size_t i = 0; i < groups; ++i) g.push_back({server(std::uint16_t(1000 + i), true)});
    return make(std::move(g), active, delay_over_min);
  }
  std::shared_ptr<ServerSelector> make(ServerGroups g, std::uint32_t active, std::uint32_t delay_over_min) {
    if (g.size() > 1) f.random->push(active);
    f.random->push(delay_over_min);
    auto sel = ServerSelector::create(std::move(g), f.env());
    EXPECT_TRUE(sel);
    EXPECT_EQ(f.random->pending(), 0u);
    return *sel;
  }
  void advance(runtime::Duration d) { f.clock->advance(d); }
};

TEST_F(Selector, StartsOnAScriptedGroupWithARotationDelayOf18To25Minutes) {
  auto start = f.clock->now();
  auto sel = make(3, 2, 420);
  auto st = sel->state();
  EXPECT_EQ(st.active_group, 2u);
  EXPECT_EQ(st.rotate_at - start, 1500s);
  EXPECT_EQ(st.pressure_hold_until, start);
  EXPECT_FALSE(st.quic_backoff_until);
  EXPECT_EQ(st.group_cooldowns, std::vector<std::optional<runtime::Instant>>(3));
}

TEST_F(Selector, PicksCdnSeventyPercentAndFallsBackToTheOtherType) {
  auto sel = make({{server(1, true), server(2, true), server(3, false)}, {server(4, false)}}, 0, 0);
  struct Case {
    std::vector<std::uint32_t> draws;
    std::uint16_t port;
  };
  const Case cases[] = {
      {{29}, 3},     // below 30: prefer backend, the only one
      {{30, 1}, 2},  // 30 and above: prefer cdn, second of two
      {{99, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "first draw " << c.draws.front());
    for (auto d : c.draws) f.random->push(d);
    auto chosen = sel->select_server();
    EXPECT_EQ(chosen.server.addr.port, c.port);
    EXPECT_EQ(chosen.group_index, 0u);
    EXPECT_EQ(f.random->pending(), 0u);
  }
  // A group of only backend servers always yields one of them.
  sel->set_active_group(1);
  for (std::uint32_t r : {0u, 50u, 99u}) {
    SCOPED_TRACE(r);
    f.random->push(r);
    EXPECT_EQ(sel->select_server().server.addr.port, 4);
  }
}

TEST_F(Selector, RotationAvoidsTheActiveAndCoolingGroups) {
  auto sel = make(4, 0, 0);
  advance(1000s);
  sel->notify_group_failure(1);  // cools until 1300 s
  advance(80s);                  // rotation due at 1080 s
  f.random->push(1);             // among {2, 3}: group 3
  f.random->push(5);             // next delay 1085 s
  f.random->push(50);            // server type draw
  auto chosen = sel->select_server();
  EXPECT_EQ(chosen.group_index, 3u);
  EXPECT_EQ(sel->state().rotate_at, f.clock->now() + 1085s);

  // Not due yet: the active group is served even while it cools down.
  sel->notify_group_failure(3);
  advance(1084s);
  f.random->push(50);
  EXPECT_EQ(sel->select_server().group_index, 3u);

  // Every other group cooling: cooldowns are ignored rather than failing.
  for (std::size_t g : {0, 1, 2}) sel->notify_group_failure(g);
  advance(1s);
  f.random->push(2);  // among {0, 1, 2}: group 2
  f.random->push(0);
  f.random->push(50);
  EXPECT_EQ(sel->select_server().group_index, 2u);
  EXPECT_EQ(f.random->pending(), 0u);
}

TEST_F(Selector, OneGroupStaysOnGroupZero) {
  auto sel = make(1);
  advance(1500s);
  f.random->push(0);  // delay
  f.random->push(50);
  EXPECT_EQ(sel->select_server().group_index, 0u);
  EXPECT_FALSE(sel->try_next_group(0));
  EXPECT_FALSE(sel->notify_pressure());
}

TEST_F(Selector, TryNextGroupPrefersGroupsNotCoolingAndLeavesTheActiveGroup) {
  auto sel = make(3, 0, 0);
  sel->notify_group_failure(1);
  f.random->push(50);
  auto next = sel->try_next_group(0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->group_index, 2u);
  EXPECT_EQ(sel->state().active_group, 0u);

  sel->notify_group_failure(2);
  f.random->push(0);  // among {1, 2}
  f.random->push(50);
  EXPECT_EQ(sel->try_next_group(0)->group_index, 1u);

  advance(301s);  // cooldowns over
  sel->notify_group_failure(2);
  f.random->push(50);
  EXPECT_EQ(sel->try_next_group(0)->group_index, 1u);
}

TEST_F(Selector, PressureSwitchesAtMostOncePerThirtySeconds) {
  auto sel = make(2, 0, 0);
  EXPECT_TRUE(sel->notify_pressure());
  EXPECT_EQ(sel->state().active_group, 1u);
  EXPECT_EQ(sel->state().pressure_hold_until, f.clock->now() + 30s);
  EXPECT_EQ(sel->state().rotate_at, f.clock->now() + 1080s);
  advance(10s);
  EXPECT_FALSE(sel->notify_pressure());
  advance(21s);
  EXPECT_TRUE(sel->notify_pressure());
  EXPECT_EQ(sel->state().active_group, 0u);

  // With more groups the next one is any other, scripted here.
  auto many = make(4, 1, 0);
  f.random->push(2);  // k = 2: (1 + 1 + 2) mod 4
  EXPECT_TRUE(many->notify_pressure());
  EXPECT_EQ(many->state().active_group, 0u);
}

TEST_F(Selector, SetActiveGroupRenewsRotationAndEndsThePressureHold) {
  auto sel = make(3, 0, 0);
  EXPECT_TRUE(sel->notify_pressure());
  advance(5s);
  f.random->push(100);
  sel->set_active_group(2);
  auto st = sel->state();
  EXPECT_EQ(st.active_group, 2u);
  EXPECT_EQ(st.rotate_at, f.clock->now() + 1180s);
  EXPECT_EQ(st.pressure_hold_until, f.clock->now());
  f.random->push(0);
  EXPECT_TRUE(sel->notify_pressure());

  // Out-of-range indices change nothing.
  auto before = sel->state();
  sel->set_active_group(3);
  sel->notify_group_failure(3);
  auto after = sel->state();
  EXPECT_EQ(after.active_group, before.active_group);
  EXPECT_EQ(after.rotate_at, before.rotate_at);
  EXPECT_EQ(after.group_cooldowns, before.group_cooldowns);
}

TEST_F(Selector, QuicBacksOffForSixtySecondsThenClears) {
  auto sel = make(1);
  EXPECT_TRUE(sel->quic_carrier_available());
  sel->notify_quic_carrier_failure();
  advance(59s);
  EXPECT_FALSE(sel->quic_carrier_available());
  EXPECT_TRUE(sel->state().quic_backoff_until);
  advance(1s);
  EXPECT_TRUE(sel->quic_carrier_available());
  EXPECT_FALSE(sel->state().quic_backoff_until);
}

}  // namespace
}  // namespace quenvex::client
