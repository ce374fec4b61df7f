#pragma once
// The testbed only ever talks to loopback addresses: 127.0.0.0/8, also
// v4-mapped, and ::1.
#include <asio/ip/address.hpp>

namespace quenvex::testbed {

bool is_loopback(const asio::ip::address& a);

}  // namespace quenvex::testbed
