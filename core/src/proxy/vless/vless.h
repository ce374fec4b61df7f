#pragma once
// The VLESS request and response headers that open every tunnel.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace quenvex::proxy::vless {

using UserId = std::array<std::uint8_t, 16>;

enum class VlessCommand : std::uint8_t { Tcp = 0x01, Udp = 0x02 };
std::string_view debug_name(VlessCommand c);

// Response addon bytes with a meaning of their own.
inline constexpr std::uint8_t kAddonPressure = 0x10;

struct VlessResponse {
  Bytes addons;
  Bytes payload;
};

// The server's verdict when it refuses the user id.
class VlessAuthFailureCode {
 public:
  enum class Kind { InvalidUuid, ExpiredUuid, DeviceLimitExceeded, Retryable, Unknown };

  // Any byte but the pressure signal is a failure; bytes outside the table
  // are Unknown and keep their value.
  static VlessAuthFailureCode from_byte(std::uint8_t b);
  Kind kind() const { return kind_; }
  std::uint8_t wire_byte() const;
  // "VLESS auth failed with code 0x01".
  std::string display() const;
  std::string debug() const;
  friend bool operator==(const VlessAuthFailureCode&, const VlessAuthFailureCode&) = default;

 private:
  VlessAuthFailureCode(Kind k, std::uint8_t b) : kind_(k), byte_(b) {}
  Kind kind_;
  std::uint8_t byte_;
};

struct VlessEncodeError {
  enum class Kind { AddonDataTooLong, DomainTooLong, PayloadTooLong };
  Kind kind;
  std::size_t length;
  std::string display() const;
  // DomainTooLong(256) and so on.
  std::string debug() const;
  friend bool operator==(const VlessEncodeError&, const VlessEncodeError&) = default;
};

struct VlessParseError {
  enum class Kind { BufferTooShort, InvalidVersion };
  Kind kind;
  std::uint8_t version = 0;  // InvalidVersion only
  std::string display() const;
  std::string debug() const;
  friend bool operator==(const VlessParseError&, const VlessParseError&) = default;
};

std::expected<Bytes, VlessEncodeError> encode_vless(const UserId& user_id, VlessCommand command,
                                                    std::string_view host, std::uint16_t port,
                                                    ByteView payload, ByteView addons);

// Does not wait for more data: a short buffer is an error.
std::expected<VlessResponse, VlessParseError> parse_vless_response(ByteView received);

}  // namespace quenvex::proxy::vless
