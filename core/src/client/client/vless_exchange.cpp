/*
 * Runs the VLESS handshake on either carrier. Both paths encode the request header from the
 * config's user id and send it, over HTTP/2 as the first DATA frame of a new POST stream and over
 * QUIC as a plain stream write. Both then meet in read_vless_response, which parses the first
 * chunk, lets judge_addon act on the addon byte and returns the tunnel bytes that came with the
 * header. Only the HTTP/2 path has a timed variant here.
 */
#include "client/client/vless_exchange.h"

#include "client/client/client_log.h"
#include "log/log.h"
#include "runtime/async.h"
#include "transport/xhttp/xhttp_client.h"

namespace quenvex::client {

namespace {

using transport::IoErrorKind;
constexpr std::string_view kClosedBeforeResponse = "server closed connection before sending VLESS response";

// The QUIC variants of the log lines name the carrier.
std::string_view quic_tag(bool quic) { return quic ? " (QUIC)" : ""; }

ClientResult<Bytes> encode_request(const TunnelConfig& config, VlessCommand command, std::string_view host,
                                   std::uint16_t port) {
  auto header = proxy::vless::encode_vless(config.user_id, command, host, port, {}, {});
  if (!header) return std::unexpected(ClientError(header.error()));
  return std::move(*header);
}

// The response header of the first chunk and what followed it.
ClientResult<Bytes> accept_response(const Bytes& chunk, const TunnelConfig& config, bool quic) {
  // Only this first chunk is handed to the parser; its payload is returned as the tunnel's first
  // bytes.
  auto response = proxy::vless::parse_vless_response(chunk);
  if (!response) {
    log::error(kLog, "[client] VLESS response parse failed{}: {}", quic_tag(quic), response.error().debug());
    return std::unexpected(ClientError(response.error()));
  }
  // A pressure addon is not a refusal: judge_addon returns nothing for it, and the exchange still
  // succeeds.
  if (auto refused = judge_addon(response->addons, config, quic)) return std::unexpected(std::move(*refused));
  return std::move(response->payload);
}

// A failed read is logged with the carrier's own debug form over HTTP/2 and
// the client error's over QUIC.
std::string read_failure_debug(const ClientError& e, bool quic) {
  if (quic) return e.debug();
  return std::visit([](const auto& cause) { return cause.debug(); }, e.cause());
}

// Request head, the header as one DATA frame, then the response head.
asio::awaitable<
    transport::xhttp::XhttpResult<std::pair<transport::xhttp::SendStream, transport::xhttp::ResponseBody>>>
post_header(const transport::xhttp::XhttpConnection& connection, const Bytes& header) {
  using namespace transport::xhttp;
  // The POST goes to the fixed tunnel path with the connection's authority and user agent; a head
  // that cannot be built fails before any stream opens.
  auto head = build_post_request(*connection.authority, *connection.user_agent, transport::kXhttpTunnelPath);
  if (!head) co_return std::unexpected(head.error());
  // Neither the request nor the header DATA frame ends the stream, because the send stream is
  // returned and carries the tunnel afterwards.
  auto streams = connection.send_request.send_request(*head, /*end_of_stream=*/false);
  if (!streams) co_return std::unexpected(XhttpError::h2(streams.error()));
  auto sent = co_await streams->send.send_data(header, /*end_of_stream=*/false);
  if (!sent) co_return std::unexpected(XhttpError::h2(sent.error()));
  auto response = co_await streams->response.get();
  if (!response) co_return std::unexpected(XhttpError::h2(response.error()));
  co_return std::pair{std::move(streams->send), std::move(response->body)};
}

}  // namespace

std::optional<ClientError> judge_addon(ByteView addons, const TunnelConfig& config, bool quic) {
  // Empty addons mean plain acceptance. Only the first byte is examined, so a pressure byte
  // followed by anything else is still treated as pressure.
  if (addons.empty()) return std::nullopt;
  const std::uint8_t b = addons[0];
  if (b == proxy::vless::kAddonPressure) {
    // notify_pressure reports whether future connections actually moved to another group; the
    // shift counter and the info log follow only that case, while every pressure signal is
    // counted.
    const bool moved = config.selector->notify_pressure();
    if (config.metrics) {
      config.metrics->pressure_signals.fetch_add(1);
      if (moved) config.metrics->pressure_shifts.fetch_add(1);
    }
    if (moved)
      log::info(kLog, "[client] server under pressure{}; shifted future connections to another group",
                quic_tag(quic));
    return std::nullopt;
  }
  log::warn(kLog, "[client] VLESS auth failure addon received{}: 0x{:02x}", quic_tag(quic), b);
  // Any other first byte becomes an authentication failure carrying that byte, which the exchange
  // returns as its error.
  return ClientError(proxy::vless::VlessAuthFailureCode::from_byte(b));
}

asio::awaitable<ClientResult<Bytes>> read_vless_response(CarrierStream& stream, const TunnelConfig& config,
                                                         bool quic) {
  auto first = co_await stream.read_chunk();
  if (!first) {
    log::error(kLog, "[client] error reading VLESS response{}: {}", quic ? " over QUIC" : "",
               read_failure_debug(first.error(), quic));
    co_return std::unexpected(std::move(first.error()));
  }
  if (!*first) {
    log::warn(kLog, "[client] server closed before sending VLESS response{}", quic_tag(quic));
    // A close before any byte is reported as UnexpectedEof with a fixed text, distinct from read
    // errors, which pass through unchanged.
    co_return std::unexpected(
        ClientError::io(IoErrorKind::UnexpectedEof, std::string(kClosedBeforeResponse)));
  }
  co_return accept_response(**first, config, quic);
}

asio::awaitable<ClientResult<Http2Exchange>> vless_exchange_http2(
    const transport::xhttp::XhttpConnection& connection, const TunnelConfig& config, VlessCommand command,
    std::string host, std::uint16_t port) {
  auto header = encode_request(config, command, host, port);
  if (!header) co_return std::unexpected(std::move(header.error()));

  auto posted = co_await post_header(connection, *header);
  if (!posted) {
    log::error(kLog, "[client] HTTP/2 POST stream failed: {}", posted.error().debug());
    co_return std::unexpected(ClientError(std::move(posted.error())));
  }
  // The carrier takes ownership of both halves of the POST stream before the response is read, so
  // they are released with it if the read below fails.
  auto carrier = std::make_unique<Http2CarrierStream>(std::move(posted->first), std::move(posted->second));
  if (config.metrics) config.metrics->record_transfer(header->size(), 0);
  log::debug(kLog, "[client] VLESS request sent ({} bytes), waiting for response", header->size());

  auto leftover = co_await read_vless_response(*carrier, config, /*quic=*/false);
  if (!leftover) co_return std::unexpected(std::move(leftover.error()));
  co_return Http2Exchange{std::move(carrier), std::move(*leftover)};
}

asio::awaitable<ClientResult<Http2Exchange>> timed_vless_exchange_http2(
    const transport::xhttp::XhttpConnection& connection, SocketAddr server, const TunnelConfig& config,
    VlessCommand command, std::string host, std::uint16_t port) {
  // with_timeout races the whole exchange, from POST to response, against 15 s on the context's
  // clock.
  auto result = co_await runtime::with_timeout(*config.env().clock, kVlessHandshakeTimeout,
                                               vless_exchange_http2(connection, config, command, host, port));
  // An exchange that finished in time returns its own result, error or not; only an empty result,
  // meaning the limit passed, becomes TimedOut.
  if (result) co_return std::move(*result);
  log::warn(kLog, "[client] VLESS handshake timed out after {}s to {}", kVlessHandshakeTimeout.count(),
            server.to_string());
  co_return std::unexpected(ClientError::io(IoErrorKind::TimedOut, "VLESS handshake timed out"));
}

asio::awaitable<ClientResult<Bytes>> vless_exchange_quic(CarrierStream& stream, const TunnelConfig& config,
                                                         VlessCommand command, std::string host,
                                                         std::uint16_t port) {
  auto header = encode_request(config, command, host, port);
  if (!header) co_return std::unexpected(std::move(header.error()));
  // The header goes out as an ordinary write on the already open QUIC stream; a write error ends
  // the exchange before any metrics are recorded.
  auto written = co_await stream.write(*header);
  if (!written) co_return std::unexpected(std::move(written.error()));
  if (config.metrics) config.metrics->record_transfer(header->size(), 0);
  log::debug(kLog, "[client] VLESS request sent over QUIC ({} bytes), waiting for response", header->size());
  co_return co_await read_vless_response(stream, config, /*quic=*/true);
}

}  // namespace quenvex::client
