#include "client/api/http_api_client.h"

#include <fmt/format.h>

#include "client/api/origin_tls.h"
#include "client/api/tls_tunnel.h"
#include "client/client/open_tunnel.h"
#include "dns/dns/resolver.h"

namespace quenvex::client::api {

HttpApiClient HttpApiClient::with_dns_cache(std::shared_ptr<dns::DnsCacheStore> cache) && {
  use_dns_cache(std::move(cache));
  return std::move(*this);
}

asio::awaitable<ApiResult<HttpResponse>> HttpApiClient::request(std::string method, std::string path,
                                                                Bytes body, std::string header_lines) const {
  if (auto ok = validate_http_request_parts(method, path); !ok) co_return std::unexpected(ok.error());
  if (auto ok = validate_extra_headers(header_lines); !ok) co_return std::unexpected(ok.error());

  const std::string& host = settings_.api_host;
  // Only that the name resolves matters here (and that the cache is filled);
  // the tunnel's target stays the host name.
  // Awaitables named first: g++ 12 may destroy temporaries of a co_await
  // expression (here the by-value host) twice.
  auto lookup = dns::resolve_host(host, kApiPort, dns_);
  auto resolved = co_await std::move(lookup);
  if (!resolved)
    co_return std::unexpected(ApiError::connect(
        fmt::format("DNS lookup failed for {}:{}: {}", host, kApiPort, resolved.error().display())));

  auto opening = open_tunnel(config_, host, kApiPort, VlessCommand::Tcp);
  auto tunnel = co_await std::move(opening);
  if (!tunnel) co_return std::unexpected(ApiError::proxy(tunnel.error()));

  const Bytes request = encode_http_request(method, path, host, body, header_lines);
  if (auto refusal = server_name_refusal(host))
    co_return std::unexpected(
        ApiError::protocol(fmt::format("invalid TLS server name {}: {}", host, *refusal)));
  auto tls_config = tls_client_config(settings_.extra_ca_file);
  if (!tls_config) co_return std::unexpected(tls_config.error());
  auto tls = OriginTlsSession::start(*tls_config, host);
  if (!tls) co_return std::unexpected(tls.error());

  auto response = co_await exchange_over_tls(**tls, *tunnel, request);
  // No close_notify: the TLS session and the tunnel are simply let go.
  tls->reset();
  {
    auto released = std::move(*tunnel);
  }
  if (!response) co_return std::unexpected(response.error());
  co_return decode_http_response(*response);
}

}  // namespace quenvex::client::api
