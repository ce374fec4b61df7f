#pragma once
// Which local UDP ports the carrier may bind: the proxy servers accept QUIC
// only from source ports below their own.
#include <cstdint>
#include <vector>

#include "transport/quic/carrier_setting.h"
#include "transport/quic/quic_error.h"

namespace quenvex::transport::quic {

// Kind 1: exactly the fixed port, which must lie in 1..server_port-1.
// Kind 0: server_port-1 down to 1 (none when server_port < 2).
QuicResult<std::vector<std::uint16_t>> candidate_ports(const CarrierSetting& setting,
                                                       std::uint16_t server_port);

}  // namespace quenvex::transport::quic
