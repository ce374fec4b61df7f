#pragma once
// What the tunnel hands the QUIC carrier besides the server: how to pick
// the client port, whether to send a preface, and the optional protect hook.
#include <cstdint>
#include <functional>
#include <memory>

namespace quenvex::transport::quic {

// The tunnel's carrier setting. Kinds 0 and 1 take the QUIC carrier; kind 2
// is the HTTP/2 carrier and never reaches this module.
struct CarrierSetting {
  static constexpr std::uint16_t kQuicAnyPort = 0;
  static constexpr std::uint16_t kQuicFixedPort = 1;
  static constexpr std::uint16_t kHttp2 = 2;

  std::uint16_t kind = kQuicAnyPort;
  std::uint16_t client_port = 0;  // kind 1 only
  bool send_preface = false;
};

// Called once with each new carrier socket's descriptor before it is used;
// answers whether the socket could be kept out of the VPN's own route.
using ProtectHook = std::shared_ptr<const std::function<bool(int)>>;

}  // namespace quenvex::transport::quic
