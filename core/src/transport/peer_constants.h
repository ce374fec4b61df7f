#pragma once
// Values that must equal the proxy servers' own: the testbed node includes
// this header too. They are fixed per deployment, never settings.
#include <cstdint>
#include <string_view>

namespace quenvex::transport {

// Host name written into the decoy ClientHello. Only a name on the wire:
// nothing ever connects to it.
inline constexpr std::string_view kDefaultDecoySni = "www.microsoft.com";

// Label of the keyed tag hidden in the decoy client random.
inline constexpr std::string_view kDecoyClientRandomLabel = "quenvex-decoy-client-random-01";
static_assert(kDecoyClientRandomLabel.size() == 30);

// Whole seconds either side of the server's clock within which a tagged
// client random is accepted.
inline constexpr std::int64_t kDecoyToleranceSeconds = 60;

// HTTP/2 receive windows of the xhttp carrier, the same at both ends so
// neither direction is held back by them: per stream in SETTINGS, per
// connection by WINDOW_UPDATE.
inline constexpr std::int32_t kH2StreamWindow = 2'097'152;
inline constexpr std::int32_t kH2ConnectionWindow = 8'388'608;

// The path of the POST request that carries a tunnel over HTTP/2.
inline constexpr std::string_view kXhttpTunnelPath = "/";

// Label of the QUIC server-name token.
inline constexpr std::string_view kQuicTokenLabel = "quenvex-quic-sni-token-01";
static_assert(kQuicTokenLabel.size() == 25);

// Label from which the QUIC server's Ed25519 key is derived.
inline constexpr std::string_view kQuicServerKeyLabel = "quenvex-quic-server-key-v01";
static_assert(kQuicServerKeyLabel.size() == 27);

// The ALPN protocol both ends of a QUIC carrier connection agree on.
inline constexpr std::string_view kQuicAlpn = "h3";

}  // namespace quenvex::transport
