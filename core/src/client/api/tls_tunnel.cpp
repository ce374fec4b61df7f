/*
 * Runs an origin TLS session over a VLESS tunnel stream: the session makes and takes TLS records
 * in memory, and the tunnel carries them. exchange_over_tls sets the order: handshake steps until
 * the session reports done, one write of the whole request, one flush, then reads until the origin
 * closes TLS or the tunnel ends.
 */
#include "client/api/tls_tunnel.h"

#include <array>

#include "client/api/http_codec.h"

namespace quenvex::client::api {
namespace {

constexpr std::size_t kReadStep = 8192;

// Each round steps the session and sends whatever records it produced. The flush comes before the
// done check so that the final handshake messages still reach the origin. Otherwise it waits for
// one tunnel read, and the tunnel ending mid-handshake is an error.
asio::awaitable<ApiResult<void>> handshake(OriginTlsSession& tls, VlessStream& tunnel) {
  for (;;) {
    auto done = tls.handshake();
    if (!done) co_return std::unexpected(done.error());
    auto flushed = co_await flush_tls_records(tls, tunnel);
    if (!flushed) co_return flushed;
    if (*done) co_return ApiResult<void>{};
    auto read = co_await read_tls_records(tls, tunnel);
    if (!read) co_return std::unexpected(read.error());
    if (*read == TunnelRead::End)
      co_return std::unexpected(ApiError::protocol("TLS connection closed during handshake"));
  }
}

// Drains decrypted data from the session and reads the tunnel only when the session needs more
// records. An orderly TLS close and the tunnel's end both return what was gathered so far.
asio::awaitable<ApiResult<Bytes>> read_response(OriginTlsSession& tls, VlessStream& tunnel) {
  Bytes response;
  std::array<std::uint8_t, kReadStep> buf;
  for (;;) {
    auto r = tls.read(buf);
    if (!r) co_return std::unexpected(r.error());
    if (r->status == OriginTlsSession::ReadStatus::Closed) co_return response;
    if (r->status == OriginTlsSession::ReadStatus::Data) {
      response.insert(response.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->size));
      // Checked after each append of up to 8192 bytes; going past the limit fails the whole
      // exchange.
      if (response.size() > kMaxResponseBytes)
        co_return std::unexpected(ApiError::protocol("HTTP response is too large"));
      continue;
    }
    auto read = co_await read_tls_records(tls, tunnel);
    if (!read) co_return std::unexpected(read.error());
    if (*read == TunnelRead::End) co_return response;
  }
}

}  // namespace

bool is_graceful_tunnel_end(const ClientError& error) {
  auto* xhttp = error.get<transport::xhttp::XhttpError>();
  auto* h2 = xhttp ? xhttp->h2_error() : nullptr;
  if (!h2 || !h2->error_code()) return false;
  const auto code = *h2->error_code();
  // Any other code, or an error without an HTTP/2 code, is a real failure.
  return code == 0x0 /* NO_ERROR */ || code == 0x8 /* CANCEL */;
}

asio::awaitable<ApiResult<void>> flush_tls_records(OriginTlsSession& tls, VlessStream& tunnel) {
  if (!tls.has_outgoing()) co_return ApiResult<void>{};
  const Bytes records = tls.take_outgoing();
  auto sent = co_await tunnel.send(records);
  if (!sent) co_return std::unexpected(ApiError::proxy(sent.error()));
  co_return ApiResult<void>{};
}

asio::awaitable<ApiResult<TunnelRead>> read_tls_records(OriginTlsSession& tls, VlessStream& tunnel) {
  std::array<std::uint8_t, kReadStep> buf{};
  auto n = co_await tunnel.recv(buf);
  if (!n) {
    if (is_graceful_tunnel_end(n.error())) co_return TunnelRead::End;
    co_return std::unexpected(ApiError::proxy(n.error()));
  }
  if (*n == 0) co_return TunnelRead::End;
  tls.feed(std::span(buf).first(*n));
  co_return TunnelRead::Data;
}

asio::awaitable<ApiResult<Bytes>> exchange_over_tls(OriginTlsSession& tls, VlessStream& tunnel,
                                                    ByteView request) {
  auto shaken = co_await handshake(tls, tunnel);
  if (!shaken) co_return std::unexpected(shaken.error());
  auto written = tls.write(request);
  if (!written) co_return std::unexpected(written.error());
  auto flushed = co_await flush_tls_records(tls, tunnel);
  if (!flushed) co_return std::unexpected(flushed.error());
  co_return co_await read_response(tls, tunnel);
}

}  // namespace quenvex::client::api
