#pragma once
// The testbed only ever talks to loopback addresses.
#include <asio/ip/address.hpp>

namespace quenvex::testbed {

bool is_loopback(const asio::ip::address& a);

}  // namespace quenvex::testbed
