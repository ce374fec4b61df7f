#pragma once
// The carrier against the testbed's QUIC node on loopback, for what needs
// a real socket: the port rule, the protect hook, GSO/GRO, and what the
// node records of prefaces and ClientHellos. Everything else runs on the
// in-memory pair (quic_pair.h).
#include <gtest/gtest.h>

#include <memory>

#include "node/quic_node.h"
#include "test_support.h"

namespace quenvex::test {

inline constexpr std::array<std::uint8_t, 32> kQuicTestKey = {
    0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
    0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};

inline std::unique_ptr<testbed::QuicNode> start_quic_node(
    testbed::QuicFault fault = testbed::QuicFault::None) {
  testbed::QuicNodeConfig config;
  config.server_key = kQuicTestKey;
  config.fault = fault;
  auto node = std::make_unique<testbed::QuicNode>(config);
  auto ec = node->start();
  EXPECT_FALSE(ec) << ec.message();
  return node;
}

}  // namespace quenvex::test
