#pragma once
// One API request as a framed QUIC exchange: resolve the API host through
// tunnels, open a VLESS UDP tunnel to it on port 443, run QUIC inside it
// (the origin's certificate verified like the HTTPS client's, no ALPN), one
// request frame and one response frame on a single bidirectional stream.
// Nothing outlives the request.
#include <cstddef>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "client/api/api_client_base.h"
#include "client/api/api_error.h"
#include "client/api/http_codec.h"

namespace quenvex::client::api {

class QuicApiClient : public ApiClientBase {
 public:
  // A client with a DNS cache of its own.
  QuicApiClient(TunnelConfig config, settings::CoreSettings settings)
      : ApiClientBase(std::move(config), std::move(settings)) {}

  // The same client over a shared DNS cache.
  QuicApiClient with_dns_cache(std::shared_ptr<dns::DnsCacheStore> cache) &&;

  // Any status is a success. The caller's time limit may drop the request
  // at any await; that releases its connection and tunnel.
  asio::awaitable<ApiResult<HttpResponse>> request(std::string path, Bytes body) const;
};

}  // namespace quenvex::client::api
