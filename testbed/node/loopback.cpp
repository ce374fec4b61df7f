#include "node/loopback.h"

namespace quenvex::testbed {

bool is_loopback(const asio::ip::address& a) {
  // A v4-mapped address is judged by the IPv4 address it carries.
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
  return a.is_loopback();
}

}  // namespace quenvex::testbed
