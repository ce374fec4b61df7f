#pragma once
// One REST request to the API origin: resolve the API host through tunnels,
// open a tunnel to it on port 443, TLS inside, one HTTP/1.1 request with
// "Connection: close", the answer as status and body. Nothing outlives the
// request.
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "client/api/api_client_base.h"
#include "client/api/api_error.h"
#include "client/api/http_codec.h"

namespace quenvex::client::api {

class HttpApiClient : public ApiClientBase {
 public:
  // A client with a DNS cache of its own.
  HttpApiClient(TunnelConfig config, settings::CoreSettings settings)
      : ApiClientBase(std::move(config), std::move(settings)) {}

  // The same client over a shared DNS cache.
  HttpApiClient with_dns_cache(std::shared_ptr<dns::DnsCacheStore> cache) &&;

  // Any status is a success. The caller's time limit may drop the request at
  // any await; that releases its tunnel and TLS session.
  asio::awaitable<ApiResult<HttpResponse>> request(std::string method, std::string path, Bytes body,
                                                   std::string header_lines) const;
};

}  // namespace quenvex::client::api
