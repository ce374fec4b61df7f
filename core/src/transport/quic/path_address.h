#pragma once
// An endpoint as ngtcp2 takes it. The address points into the endpoint,
// which must outlive the use (ngtcp2 copies it into its path storage).
#include <ngtcp2/ngtcp2.h>

#include <asio/ip/udp.hpp>

namespace quenvex::transport::quic {

inline ngtcp2_addr addr_of(const asio::ip::udp::endpoint& ep) {
  return ngtcp2_addr{const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(ep.data())),
                     static_cast<ngtcp2_socklen>(ep.size())};
}

}  // namespace quenvex::transport::quic
