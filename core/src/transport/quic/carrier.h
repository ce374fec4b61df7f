#pragma once
// The QUIC carrier: from a selected server to an established connection.
// Binds the client socket by the port rule, optionally protects it and sends
// the preface, then runs the handshake with the server-name token and the
// key-pinned TLS configuration. Keeps nothing between calls; everything it
// made is released if the caller abandons the call.
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "crypto/bytes.h"
#include "runtime/environment.h"
#include "transport/quic/carrier_setting.h"
#include "transport/quic/client_config.h"
#include "transport/quic/datagram_path.h"
#include "transport/quic/quic_connection.h"
#include "transport/quic/quic_error.h"

namespace quenvex::transport::quic {

asio::awaitable<QuicResult<QuicConnection>> connect_quic_carrier(asio::ip::udp::endpoint server,
                                                                 std::string_view sni_suffix,
                                                                 ByteView server_key, CarrierSetting setting,
                                                                 ProtectHook protect,
                                                                 runtime::Environment env);

// The handshake part alone, over a path that is ready to carry datagrams
// to `server` (the carrier's socket, or a test's in-memory path).
asio::awaitable<QuicResult<QuicConnection>> establish_quic_connection(std::unique_ptr<DatagramPath> path,
                                                                      asio::ip::udp::endpoint server,
                                                                      std::string_view sni_suffix,
                                                                      ByteView server_key,
                                                                      runtime::Environment env);

// A QUIC client over `path` with the caller's TLS configuration, announcing
// `server_name`; the connection once its handshake is done, else Connect
// with the reason.
asio::awaitable<QuicResult<QuicConnection>> establish_quic_client(
    std::unique_ptr<DatagramPath> path, asio::ip::udp::endpoint server, std::string server_name,
    std::shared_ptr<const QuicClientConfig> config, runtime::Environment env);

// With the system clock and random source. Not a default argument: g++ 12
// destroys a coroutine's default-argument temporaries twice.
inline asio::awaitable<QuicResult<QuicConnection>> connect_quic_carrier(asio::ip::udp::endpoint server,
                                                                        std::string_view sni_suffix,
                                                                        ByteView server_key,
                                                                        CarrierSetting setting,
                                                                        ProtectHook protect) {
  return connect_quic_carrier(server, sni_suffix, server_key, setting, std::move(protect),
                              runtime::Environment{});
}

}  // namespace quenvex::transport::quic
