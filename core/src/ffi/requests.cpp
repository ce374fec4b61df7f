/*
 * Implements the two C-interface request entries. Each checks its pointers and text, builds an API
 * client from the context's tunnel settings, and runs the request through run_request. code_for
 * then turns the outcome into a status code, writes the response envelope on success and emits the
 * export's log lines. http_request_envelope uses HttpApiClient over the context's carrier, or QUIC
 * when forced. quic_request_envelope uses QuicApiClient and also logs the start and the success.
 * OutcomeLines lets both share code_for while each keeps its own log texts.
 */
#include "ffi/requests.h"

#include <functional>
#include <optional>
#include <string>

#include "client/api/http_api_client.h"
#include "client/api/quic_api_client.h"
#include "ffi/c_text.h"
#include "ffi/envelope.h"
#include "log/log.h"
#include "quenvex/quenvex.h"

namespace quenvex::ffi {

namespace {

using client::api::ApiResult;
using client::api::HttpResponse;
// Whole seconds of the request limit (45), as printed in the timeout lines.
constexpr auto kLimitSeconds = std::chrono::duration_cast<std::chrono::seconds>(kRequestLimit).count();

// The body bytes; nothing for a NULL pointer with a length.
std::optional<Bytes> body_of(const std::uint8_t* body, std::size_t length) {
  // A zero length gives an empty body even for a NULL pointer: (nullptr, 0) is accepted, while
  // (nullptr, 3) yields nullopt and so an invalid-argument code.
  if (length == 0) return Bytes{};
  if (body == nullptr) return std::nullopt;
  return Bytes(body, body + length);
}

client::CarrierSetting quic_carrier() { return carrier_from_name("quic"); }

// The envelope, or the request failure code when it cannot be allocated.
std::int32_t answer(const HttpResponse& response, std::uint8_t** out, std::size_t* out_len) {
  return write_envelope(response.status, response.body, out, out_len) ? QUENVEX_OK
                                                                      : QUENVEX_ERR_REQUEST_FAILED;
}

struct HttpRequest {
  std::string method, path, header_lines;
  Bytes body;
};

// An export's log lines for each way a request can end; `answered` may be
// left empty.
struct OutcomeLines {
  std::function<void()> timed_out;
  std::function<void(const std::string& text)> failed;
  std::function<void(const HttpResponse&)> answered;
};

// The checks run in order; a runtime that could not be built returns without any log line.
std::int32_t code_for(RequestOutcome outcome, const OutcomeLines& lines, std::uint8_t** out,
                      std::size_t* out_len) {
  if (std::holds_alternative<RuntimeUnavailable>(outcome)) return QUENVEX_ERR_RUNTIME;
  if (std::holds_alternative<TimedOut>(outcome)) {
    lines.timed_out();
    return QUENVEX_ERR_TIMED_OUT;
  }
  if (auto* failure = std::get_if<InternalFailure>(&outcome)) {
    lines.failed(failure->what);
    return QUENVEX_ERR_REQUEST_FAILED;
  }
  // Every other alternative has returned above, so this get cannot throw.
  auto& result = std::get<ApiResult<HttpResponse>>(outcome);
  if (!result) {
    lines.failed(result.error().display());
    return QUENVEX_ERR_REQUEST_FAILED;
  }
  // The HTTP lines leave answered empty, so nothing is logged for its success.
  if (lines.answered) lines.answered(*result);
  return answer(*result, out, out_len);
}

// Nothing is logged on success.
OutcomeLines http_lines(const HttpRequest& r) {
  // The lambdas hold r by reference, so the returned lines may only be used while r lives;
  // code_for uses them within the caller's call.
  return {
      .timed_out =
          [&r] {
            log::warn(log::category::kFfi, "[ffi] HTTP API request timed out after {}s: method={} path={}",
                      kLimitSeconds, r.method, r.path);
          },
      .failed =
          [](const std::string& text) {
            log::warn(log::category::kFfi, "HTTP API request failed: {}", text);
          },
  };
}

// Captures path by reference, like http_lines; the caller's path must outlive the returned lines.
OutcomeLines quic_lines(const std::string& path) {
  return {
      .timed_out =
          [&path] {
            log::warn(log::category::kFfi, "[ffi] quic_context_request timed out after {}s: path={}",
                      kLimitSeconds, path);
          },
      .failed =
          [&path](const std::string& text) {
            log::warn(log::category::kFfi, "[ffi] quic_context_request failed: path={} error={}", path, text);
          },
      .answered =
          [&path](const HttpResponse& response) {
            log::info(log::category::kFfi, "[ffi] quic_context_request ok: path={} status={} body_len={}",
                      path, response.status, response.body.size());
          },
  };
}

}  // namespace

std::int32_t http_request_envelope(const quenvex_context* context, const HttpRequestArgs& args,
                                   std::uint8_t** out, std::size_t* out_len, const RunLoop& loop) {
  // NULL pointers are rejected before any argument text is read.
  if (context == nullptr || out == nullptr || out_len == nullptr) return QUENVEX_ERR_NULL_POINTER;
  auto method = utf8_text(args.method);
  if (!method) return QUENVEX_ERR_INVALID_ARGUMENT;
  auto path = utf8_text(args.path);
  if (!path) return QUENVEX_ERR_INVALID_ARGUMENT;
  auto body = body_of(args.body, args.body_len);
  if (!body) return QUENVEX_ERR_INVALID_ARGUMENT;
  // header_lines is optional: a NULL or unreadable value becomes empty text, whereas a bad method
  // or path rejects the call.
  HttpRequest r{std::move(*method), std::move(*path), utf8_text(args.header_lines).value_or(""),
                std::move(*body)};

  // force_quic changes the carrier for this one request only; the context's own carrier is left as
  // it is.
  const auto carrier = args.force_quic ? quic_carrier() : context->carrier;
  const auto client = client::api::HttpApiClient(tunnel_config_for(*context, carrier), context->settings)
                          .with_dns_cache(context->dns_cache);
  auto outcome =
      run_request(*context, [&] { return client.request(r.method, r.path, r.body, r.header_lines); }, loop);
  return code_for(std::move(outcome), http_lines(r), out, out_len);
}

std::int32_t quic_request_envelope(const quenvex_context* context, const QuicRequestArgs& args,
                                   std::uint8_t** out, std::size_t* out_len, const RunLoop& loop) {
  if (context == nullptr || out == nullptr || out_len == nullptr) return QUENVEX_ERR_NULL_POINTER;
  auto path = utf8_text(args.path);
  if (!path) return QUENVEX_ERR_INVALID_ARGUMENT;
  auto body = body_of(args.body, args.body_len);
  if (!body) return QUENVEX_ERR_INVALID_ARGUMENT;

  const auto client =
      client::api::QuicApiClient(tunnel_config_for(*context, context->carrier), context->settings)
          .with_dns_cache(context->dns_cache);
  // Logged before the run, so a start line appears even when the request later times out or fails.
  log::info(log::category::kFfi, "[ffi] quic_context_request start: path={} body_len={}", *path,
            body->size());
  auto outcome = run_request(*context, [&] { return client.request(*path, *body); }, loop);
  return code_for(std::move(outcome), quic_lines(*path), out, out_len);
}

}  // namespace quenvex::ffi
