#pragma once
// An IP socket address literal: "192.0.2.1:443" or "[2001:db8::1]:443".
// Host names are not addresses and never parse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

namespace quenvex::client {

struct SocketAddr {
  asio::ip::address ip;
  std::uint16_t port = 0;

  static std::optional<SocketAddr> parse(std::string_view text);
  std::string to_string() const;
  asio::ip::tcp::endpoint tcp() const { return {ip, port}; }
  asio::ip::udp::endpoint udp() const { return {ip, port}; }

  friend bool operator==(const SocketAddr& a, const SocketAddr& b) {
    return a.ip == b.ip && a.port == b.port;
  }
  friend bool operator<(const SocketAddr& a, const SocketAddr& b) {
    return a.ip < b.ip || (a.ip == b.ip && a.port < b.port);
  }
};

}  // namespace quenvex::client
