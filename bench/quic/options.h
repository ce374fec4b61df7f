#pragma once
// Command-line options shared by the QUIC benchmark's client and node:
// "--name value" pairs, the node's loopback address and its server key.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <asio/ip/address.hpp>

namespace quenvex::bench {

struct BenchOptions {
  asio::ip::address address = asio::ip::make_address("127.0.0.1");
  std::uint16_t port = 0;
  std::array<std::uint8_t, 32> key{};
  std::map<std::string, std::string> extra;  // the program's own options
};

// Parses "--address A --port N --key HEX64" and the names in `extra_names`
// (given with their defaults). nullopt on anything malformed or missing key.
std::optional<BenchOptions> parse_options(int argc, char** argv,
                                          const std::map<std::string, std::string>& extra_names);

}  // namespace quenvex::bench
