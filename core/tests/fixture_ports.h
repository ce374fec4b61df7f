#pragma once
// Where the ctest fixtures' peers (unbound, nginx) listen: each writes its
// loopback port into a file.
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

namespace quenvex::test {

// The port a fixture wrote into `file`.
inline std::uint16_t port_from(const char* file) {
  std::ifstream in(file);
  unsigned port = 0;
  if (!(in >> port) || port == 0 || port > 65535)
    throw std::runtime_error(std::string("no port in ") + file + ": did the fixture start?");
  return static_cast<std::uint16_t>(port);
}
inline std::uint16_t port_from(const std::string& file) { return port_from(file.c_str()); }

inline asio::ip::udp::endpoint loopback(std::uint16_t port) {
  return {asio::ip::make_address("127.0.0.1"), port};
}

}  // namespace quenvex::test
