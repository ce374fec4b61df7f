/*
 * Parses "a.b.c.d:port" and "[v6]:port" literals into SocketAddr and prints them back in the same
 * form. The text is split into host and port, the port is checked on its own, and the host must
 * then be a numeric literal of the family the bracket chose.
 */
#include "client/client/socket_addr.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>

namespace quenvex::client {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // More than five characters can never be a valid port; "65536" passes this length check and
  // fails the range test below.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
  std::string host;
  std::string_view port_text;
  int family = AF_INET;
  if (!text.empty() && text.front() == '[') {
    // Brackets mean IPv6: for "[2001:db8::1]:443" the first "]:" sits at index 12, giving host
    // "2001:db8::1" and port text "443".
    auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    family = AF_INET6;
  } else {
    // Without brackets the first colon splits the text, so an unbracketed IPv6 literal such as
    // "::1:80" yields an empty host and fails inet_pton.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
  }
  auto port = parse_port(port_text);
  if (!port) return std::nullopt;
  if (family == AF_INET) {
    std::array<unsigned char, 4> b{};
    if (inet_pton(AF_INET, host.c_str(), b.data()) != 1) return std::nullopt;
    return SocketAddr{asio::ip::address_v4(b), *port};
  }
  std::array<unsigned char, 16> b{};
  if (inet_pton(AF_INET6, host.c_str(), b.data()) != 1) return std::nullopt;
  return SocketAddr{asio::ip::address_v6(b), *port};
}

std::string SocketAddr::to_string() const {
  if (ip.is_v6()) return "[" + ip.to_string() + "]:" + std::to_string(port);
  return ip.to_string() + ":" + std::to_string(port);
}

}  // namespace quenvex::client
