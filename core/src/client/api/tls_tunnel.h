#pragma once
// Moves the origin TLS session's records through a tunnel, and runs one
// request over it: handshake, the whole request written once, the answer
// read until the origin or the tunnel ends it.
#include <asio/awaitable.hpp>

#include "client/api/api_error.h"
#include "client/api/origin_tls.h"
#include "client/client/vless_stream.h"

namespace quenvex::client::api {

enum class TunnelRead { Data, End };

// Sends every record the session has waiting, in one tunnel write.
asio::awaitable<ApiResult<void>> flush_tls_records(OriginTlsSession& tls, VlessStream& tunnel);

// One tunnel read handed to the session. A carrier stream that the HTTP/2
// peer ended with NO_ERROR or CANCEL counts as the tunnel's end.
asio::awaitable<ApiResult<TunnelRead>> read_tls_records(OriginTlsSession& tls, VlessStream& tunnel);

bool is_graceful_tunnel_end(const ClientError& error);

// The response bytes as received (at most kMaxResponseBytes). The tunnel
// ending before the origin's close_notify is not an error.
asio::awaitable<ApiResult<Bytes>> exchange_over_tls(OriginTlsSession& tls, VlessStream& tunnel,
                                                    ByteView request);

}  // namespace quenvex::client::api
