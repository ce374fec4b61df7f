#pragma once
// Running carrier coroutines against the testbed's QUIC node on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "node/quic_node.h"
#include "test_support.h"

namespace quenvex::test {

inline constexpr std::array<std::uint8_t, 32> kQuicTestKey = {
    0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
    0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};

// Runs the coroutine to its end on a fresh io_context with the real clock.
// The result must not hold I/O objects: the context ends with this call.
template <typename Make>
auto run_io(Make make) {
  asio::io_context io;
  using T = typename decltype(make())::value_type;
  std::exception_ptr error;
  bool done = false;
  std::optional<T> result;
  asio::co_spawn(io, make(), [&](std::exception_ptr e, T v) {
    error = e, done = true;
    if (!e) result = std::move(v);
  });
  while (!done && io.run_one() > 0) {
  }
  if (error) std::rethrow_exception(error);
  EXPECT_TRUE(done);
  return std::move(*result);
}

inline std::unique_ptr<testbed::QuicNode> start_quic_node(testbed::QuicFault fault = testbed::QuicFault::None) {
  testbed::QuicNodeConfig config;
  config.server_key = kQuicTestKey;
  config.fault = fault;
  auto node = std::make_unique<testbed::QuicNode>(config);
  auto ec = node->start();
  EXPECT_FALSE(ec) << ec.message();
  return node;
}

// Waits (a few seconds at most) until the node's record satisfies `ready`.
inline testbed::QuicNodeRecord await_record(
    const testbed::QuicNode& node, const std::function<bool(const testbed::QuicNodeRecord&)>& ready) {
  for (int i = 0; i < 500; ++i) {
    auto r = node.record();
    if (ready(r)) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return node.record();
}

}  // namespace quenvex::test
