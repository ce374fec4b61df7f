#pragma once
// How a close the peer sent reads in our error texts.
#include <ngtcp2/ngtcp2.h>

#include <string>

namespace quenvex::transport::quic {

std::string describe_peer_close(const ngtcp2_connection_close_error& e);

}  // namespace quenvex::transport::quic
