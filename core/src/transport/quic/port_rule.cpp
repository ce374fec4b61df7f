/*
 * Lists the local UDP ports a carrier may bind, all below the server's port: only the configured
 * one for a fixed-port setting, otherwise every lower port from the highest down.
 */
#include "transport/quic/port_rule.h"

#include <fmt/format.h>

namespace quenvex::transport::quic {

QuicResult<std::vector<std::uint16_t>> candidate_ports(const CarrierSetting& setting,
                                                       std::uint16_t server_port) {
  if (setting.kind == CarrierKind::QuicFixedPort) {
    const auto c = setting.client_port;
    if (c == 0 || c >= server_port) {
      return std::unexpected(QuicCarrierError::endpoint(fmt::format(
          "client QUIC port {} must be in 1..{} (strictly less than the server QUIC port)", c, server_port)));
    }
    return std::vector<std::uint16_t>{c};
  }
  std::vector<std::uint16_t> ports;
  if (server_port >= 2) {
    ports.reserve(server_port - 1u);
    // The loop stops before p would wrap below 1; for server_port 5 it yields 4, 3, 2, 1.
    for (std::uint16_t p = server_port - 1; p >= 1; --p) ports.push_back(p);
  }
  return ports;
}

}  // namespace quenvex::transport::quic
