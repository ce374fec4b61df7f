/*
 * Sends one API request through the proxy over QUIC. It resolves the API host and opens a VLESS
 * UDP tunnel. It then runs a QUIC connection over that tunnel through ProxyQuicSocket and
 * ProxyDatagramPath, writes one framed request on a bidirectional stream and reads the reply to
 * its end. Every request builds a fresh tunnel and connection; only the TLS config is cached, one
 * per extra CA file. Failures map to Connect for DNS and handshake, Proxy for the tunnel, Stream
 * for opening the stream and Io for stream I/O; framing errors pass through as they are.
 */
#include "client/api/quic_api_client.h"

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include "client/api/config_cache.h"
#include "client/api/http_api_client.h"
#include "client/api/origin_tls.h"
#include "client/api/proxy_datagram_path.h"
#include "client/api/proxy_quic_socket.h"
#include "client/api/quic_api_frame.h"
#include "client/client/open_tunnel.h"
#include "dns/dns/resolver.h"
#include "log/log.h"
#include "transport/quic/carrier.h"
#include "transport/quic/client_config.h"
#include "transport/quic/quic_connection.h"

namespace quenvex::client::api {
namespace {

namespace quic = transport::quic;
using transport::IoError;
using transport::IoErrorKind;

// QUIC's own TLS (1.3 only, no compatibility records), the origin's
// certificate checked against the system's roots plus `extra_ca_file` and
// the API host's name, no ALPN. Built once per extra CA file and shared.
// Fails as Endpoint.
ApiResult<std::shared_ptr<const quic::QuicClientConfig>> build_origin_quic_config(
    const std::string& extra_ca_file) {
  auto credentials = trusted_roots(extra_ca_file);
  // Credentials come from the same trusted_roots that the HTTPS client uses.
  if (!credentials) return std::unexpected(credentials.error());
  gnutls_priority_t priority = nullptr;
  if (int rv = gnutls_priority_init(&priority, quic::kTls13OnlyPriority.data(), nullptr); rv < 0) {
    // Nothing else holds the credentials yet, so they must be freed here when the priority fails.
    gnutls_certificate_free_credentials(*credentials);
    return std::unexpected(ApiError::endpoint(gnutls_strerror(rv)));
  }
  return std::make_shared<const quic::QuicClientConfig>(*credentials, priority, nullptr, std::string());
}

ApiResult<std::shared_ptr<const quic::QuicClientConfig>> origin_quic_config(
    const std::string& extra_ca_file) {
  // A static cache separate from tls_client_config's, keyed in the same way by the CA file path.
  static ConfigCache<quic::QuicClientConfig> cache;
  return cache.get(extra_ca_file, [&] { return build_origin_quic_config(extra_ca_file); });
}

// Carrier failures become Io errors of kind Other that carry the carrier's text.
ApiError io_failure(const quic::QuicCarrierError& e) {
  return ApiError::io(IoError(IoErrorKind::Other, e.text()));
}

// The whole receive side, at most `limit` bytes.
asio::awaitable<ApiResult<Bytes>> read_to_end(quic::QuicStream& stream, std::size_t limit) {
  // read_chunk yields an error, an empty optional at the end of the stream (which returns what has
  // been gathered), or a chunk. The limit is checked before appending; with a limit of 1,048,576
  // and 1,048,000 bytes gathered, a 1,000-byte chunk fails as "stream too long".
  Bytes all;
  for (;;) {
    auto reading = stream.read_chunk();
    auto chunk = co_await std::move(reading);
    if (!chunk) {
      log::warn(log::category::kApi, "[quic_api] read_to_end failed: {}", chunk.error().text());
      co_return std::unexpected(io_failure(chunk.error()));
    }
    if (!*chunk) co_return all;
    if (all.size() + (*chunk)->size() > limit) {
      log::warn(log::category::kApi, "[quic_api] read_to_end failed: {}", "stream too long");
      co_return std::unexpected(ApiError::io(IoError(IoErrorKind::Other, "stream too long")));
    }
    all.insert(all.end(), (*chunk)->begin(), (*chunk)->end());
  }
}

}  // namespace

// Rvalue-qualified, so it is chained on a temporary client: it sets the cache, then moves the
// client out.
QuicApiClient QuicApiClient::with_dns_cache(std::shared_ptr<dns::DnsCacheStore> cache) && {
  use_dns_cache(std::move(cache));
  return std::move(*this);
}

asio::awaitable<ApiResult<HttpResponse>> QuicApiClient::request(std::string path, Bytes body) const {
  const std::string& host = settings_.api_host;
  log::debug(log::category::kApi, "[quic_api] request start: path={} body_len={}", path, body.size());

  log::debug(log::category::kApi, "[quic_api] resolving {}:{} via core DNS", host, kApiPort);
  auto lookup = dns::resolve_host(host, kApiPort, dns_);
  auto resolved = co_await std::move(lookup);
  if (!resolved)
    co_return std::unexpected(ApiError::connect(
        fmt::format("DNS lookup failed for {}:{}: {}", host, kApiPort, resolved.error().display())));
  if (resolved->empty())
    co_return std::unexpected(
        ApiError::connect(fmt::format("no address resolved for {}:{}", host, kApiPort)));
  // Only the first resolved address is used; the others are not tried.
  const asio::ip::udp::endpoint peer = resolved->front().udp();
  log::debug(log::category::kApi, "[quic_api] resolved {} -> {}", host, resolved->front().to_string());

  log::debug(log::category::kApi, "[quic_api] opening VLESS UDP tunnel to {}:{}", host, kApiPort);
  // The tunnel is opened to the host name and port. The locally resolved peer serves as the QUIC
  // destination and as the socket's reported peer address.
  auto opening = open_tunnel(config_, host, kApiPort, VlessCommand::Udp);
  auto tunnel = co_await std::move(opening);
  if (!tunnel) {
    log::warn(log::category::kApi, "[quic_api] VLESS tunnel connect failed: {}", tunnel.error().display());
    co_return std::unexpected(ApiError::proxy(tunnel.error()));
  }

  log::debug(log::category::kApi, "[quic_api] VLESS tunnel open, creating QUIC endpoint");
  const auto ex = co_await asio::this_coro::executor;
  // Held here as well as inside the path, so wait_sent can still reach the relay after the
  // connection lets the path go.
  auto socket = std::make_shared<ProxyQuicSocket>(ex, std::move(*tunnel), peer);
  auto tls = origin_quic_config(settings_.extra_ca_file);
  if (!tls) co_return std::unexpected(tls.error());

  log::debug(log::category::kApi, "[quic_api] starting QUIC handshake with {} ({})", host,
             resolved->front().to_string());
  // The engine gets an environment that carries only the config's clock.
  auto establishing =
      quic::establish_quic_client(std::make_unique<ProxyDatagramPath>(ex, socket), peer, host,
                                  std::move(*tls), runtime::Environment{.clock = config_.env().clock});
  auto connection = co_await std::move(establishing);
  if (!connection) {
    log::warn(log::category::kApi, "[quic_api] QUIC handshake failed: {}", connection.error().text());
    co_return std::unexpected(ApiError::connect(connection.error().text()));
  }

  log::debug(log::category::kApi, "[quic_api] QUIC connected, opening bidi stream");
  auto opening_stream = connection->open_bidi_stream();
  auto stream = co_await std::move(opening_stream);
  if (!stream) {
    log::warn(log::category::kApi, "[quic_api] open_bi failed: {}", stream.error().text());
    co_return std::unexpected(ApiError::stream(stream.error().text()));
  }

  log::debug(log::category::kApi, "[quic_api] stream open, sending request ({} bytes)", body.size());
  auto frame = encode_request(path, body);
  if (!frame) co_return std::unexpected(frame.error());
  auto writing = stream->write_all(*frame);
  if (auto written = co_await std::move(writing); !written)
    co_return std::unexpected(io_failure(written.error()));
  // finish() ends the send side, so the origin sees the request as complete; read_to_end then
  // waits for the origin's end of stream.
  if (auto finished = stream->finish(); !finished) co_return std::unexpected(io_failure(finished.error()));

  log::debug(log::category::kApi, "[quic_api] request sent, reading response");
  auto reading = read_to_end(*stream, kMaxResponseBytes);
  auto received = co_await std::move(reading);
  if (!received) co_return std::unexpected(received.error());

  log::debug(log::category::kApi, "[quic_api] response received: {} bytes", received->size());
  // The whole gathered reply is decoded at once.
  auto response = decode_response(*received);
  if (!response) co_return std::unexpected(response.error());

  // The close goes into the tunnel before the tunnel goes.
  *stream = quic::QuicStream();
  // Closes the connection with code 0 and reason "done".
  connection->close(0, "done");
  // Completes when the outbound queue is empty and no send is in flight, or when the relay has
  // ended, so a dead tunnel cannot hang the request.
  auto sending = socket->wait_sent();
  co_await std::move(sending);

  log::debug(log::category::kApi, "[quic_api] request complete: path={} status={}", path, response->status);
  co_return response;
}

}  // namespace quenvex::client::api
