/*
 * Encodes a VLESS request header and parses the server's response header, with error types that
 * each give a readable text and a debug text. encode_vless writes version 0, the user id, the
 * length-prefixed addons, the command, the big-endian port and a typed address. For UDP it then
 * adds a 16-bit payload length, and in every case the payload follows. parse_vless_response checks
 * the version byte and the addon length, then splits the bytes into addons and the remaining
 * payload.
 */
#include "proxy/vless/vless.h"

#include <arpa/inet.h>

#include <fmt/format.h>

namespace quenvex::proxy::vless {

std::string_view debug_name(VlessCommand c) { return c == VlessCommand::Tcp ? "Tcp" : "Udp"; }

// Known codes map to their kinds; any other byte is kept as Unknown with its value, so wire_byte
// and display still show it.
VlessAuthFailureCode VlessAuthFailureCode::from_byte(std::uint8_t b) {
  switch (b) {
    case 0x01: return {Kind::InvalidUuid, b};
    case 0x02: return {Kind::ExpiredUuid, b};
    case 0x03: return {Kind::DeviceLimitExceeded, b};
    case 0x7f: return {Kind::Retryable, b};
    default: return {Kind::Unknown, b};
  }
}

std::uint8_t VlessAuthFailureCode::wire_byte() const { return byte_; }

std::string VlessAuthFailureCode::display() const {
  return fmt::format("VLESS auth failed with code 0x{:02x}", byte_);
}

std::string VlessAuthFailureCode::debug() const {
  switch (kind_) {
    case Kind::InvalidUuid: return "InvalidUuid";
    case Kind::ExpiredUuid: return "ExpiredUuid";
    case Kind::DeviceLimitExceeded: return "DeviceLimitExceeded";
    case Kind::Retryable: return "Retryable";
    // Prints the byte in decimal, while display prints it in hex.
    case Kind::Unknown: return fmt::format("Unknown({})", byte_);
  }
  return "Unknown";
}

std::string VlessEncodeError::display() const {
  switch (kind) {
    case Kind::AddonDataTooLong: return fmt::format("addon data length {} exceeds 255-byte limit", length);
    case Kind::DomainTooLong: return fmt::format("domain length {} exceeds 255-byte limit", length);
    case Kind::PayloadTooLong: return fmt::format("payload length {} exceeds 65535-byte limit", length);
  }
  return "VLESS encode error";
}

std::string VlessEncodeError::debug() const {
  // Any kind that is neither of the first two is named PayloadTooLong.
  const char* name = kind == Kind::AddonDataTooLong ? "AddonDataTooLong"
                     : kind == Kind::DomainTooLong  ? "DomainTooLong"
                                                    : "PayloadTooLong";
  return fmt::format("{}({})", name, length);
}

std::string VlessParseError::display() const {
  if (kind == Kind::BufferTooShort) return "buffer too short to contain a complete VLESS header";
  return fmt::format("unsupported VLESS version byte 0x{:02x}", version);
}

std::string VlessParseError::debug() const {
  if (kind == Kind::BufferTooShort) return "BufferTooShort";
  return fmt::format("InvalidVersion({})", version);
}

namespace {

void append_u16(Bytes& out, std::uint16_t v) {
  // High byte first: 443 is written as 0x01 0xBB.
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::string_view strip_brackets(std::string_view host) {
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  return host;
}

std::optional<VlessEncodeError> append_address(Bytes& out, std::string_view host_text) {
  // Copied into a std::string because inet_pton needs NUL-terminated text.
  const std::string host(strip_brackets(host_text));
  unsigned char v4[4], v6[16];
  if (inet_pton(AF_INET, host.c_str(), v4) == 1) {
    out.push_back(0x01);
    out.insert(out.end(), v4, v4 + 4);
  } else if (inet_pton(AF_INET6, host.c_str(), v6) == 1) {
    out.push_back(0x03);
    out.insert(out.end(), v6, v6 + 16);
  } else {
    // A domain's length goes in one byte, so anything over 255 is rejected; the caller then
    // discards the partly written header.
    if (host.size() > 255) return VlessEncodeError{VlessEncodeError::Kind::DomainTooLong, host.size()};
    out.push_back(0x02);
    out.push_back(static_cast<std::uint8_t>(host.size()));
    out.insert(out.end(), host.begin(), host.end());
  }
  return std::nullopt;
}

}  // namespace

std::expected<Bytes, VlessEncodeError> encode_vless(const UserId& user_id, VlessCommand command,
                                                    std::string_view host, std::uint16_t port,
                                                    ByteView payload, ByteView addons) {
  // The addon length is also a single byte.
  if (addons.size() > 255)
    return std::unexpected(VlessEncodeError{VlessEncodeError::Kind::AddonDataTooLong, addons.size()});
  // The length field is 16 bits: a longer payload would be announced wrong.
  if (command == VlessCommand::Udp && payload.size() > 65535)
    return std::unexpected(VlessEncodeError{VlessEncodeError::Kind::PayloadTooLong, payload.size()});

  Bytes out;
  // Only a size estimate; the real address length depends on its type.
  out.reserve(1 + 16 + 1 + addons.size() + 1 + 2 + 1 + 1 + host.size() + 2 + payload.size());
  out.push_back(0x00);
  out.insert(out.end(), user_id.begin(), user_id.end());
  out.push_back(static_cast<std::uint8_t>(addons.size()));
  out.insert(out.end(), addons.begin(), addons.end());
  // The command's enum value is its wire byte.
  out.push_back(static_cast<std::uint8_t>(command));
  append_u16(out, port);
  if (auto error = append_address(out, host)) return std::unexpected(*error);
  // A TCP payload follows the address with no length of its own.
  if (command == VlessCommand::Udp) append_u16(out, static_cast<std::uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::expected<VlessResponse, VlessParseError> parse_vless_response(ByteView received) {
  using Kind = VlessParseError::Kind;
  // An empty buffer is too short before the version can be read.
  if (received.empty()) return std::unexpected(VlessParseError{Kind::BufferTooShort});
  if (received[0] != 0x00) return std::unexpected(VlessParseError{Kind::InvalidVersion, received[0]});
  // received[1] is the addon length: {0, 2, a, b} passes with two addon bytes, while {0, 3, a, b}
  // is too short.
  if (received.size() < 2 || received.size() < 2u + received[1])
    return std::unexpected(VlessParseError{Kind::BufferTooShort});
  const std::size_t addons_end = 2u + received[1];
  // Whatever follows the addons is the payload, possibly empty.
  return VlessResponse{Bytes(received.begin() + 2, received.begin() + addons_end),
                       Bytes(received.begin() + addons_end, received.end())};
}

}  // namespace quenvex::proxy::vless
