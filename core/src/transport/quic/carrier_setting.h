#pragma once
// What the tunnel hands the QUIC carrier besides the server: how to pick
// the client port, whether to send a preface, and the optional protect hook.
#include <cstdint>
#include <functional>
#include <memory>

namespace quenvex::transport::quic {

// The tunnel's carrier. The values are the ones the host stores and passes
// in; the two QUIC kinds take this module, Http2 never reaches it.
enum class CarrierKind : std::uint16_t {
  QuicAnyPort = 0,
  QuicFixedPort = 1,
  Http2 = 2,
};

struct CarrierSetting {
  CarrierKind kind = CarrierKind::QuicAnyPort;
  std::uint16_t client_port = 0;  // QuicFixedPort only
  bool send_preface = false;
};

// Called once with each new carrier socket's descriptor before it is used;
// answers whether the socket could be kept out of the VPN's own route.
using ProtectHook = std::shared_ptr<const std::function<bool(int)>>;

}  // namespace quenvex::transport::quic
