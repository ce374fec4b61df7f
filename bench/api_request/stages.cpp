/*
 * Rebuilds the tunnelled API request from the core's own pieces so each step can be timed.
 * cold_request_stages builds a context, its tunnel configuration and DNS context, then runs
 * timed_request as a coroutine on a private io_context. timed_request resolves the API host, opens
 * a tunnel, builds the TLS configuration, drives the handshake and the exchange through the
 * tunnel, and then repeats the lookup against an empty cache. Each coroutine returns a failure
 * message instead of throwing, and cold_request_stages throws it only after teardown.
 */
#include "stages.h"

#include <array>
#include <optional>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "client/api/api_client_base.h"
#include "client/api/http_codec.h"
#include "client/api/origin_tls.h"
#include "client/api/tls_tunnel.h"
#include "client/client/open_tunnel.h"
#include "dns/dns/resolver.h"
#include "ffi/context.h"
#include "lap.h"

namespace bench {
namespace {

using namespace quenvex;
using client::api::OriginTlsSession;
using client::api::TunnelRead;
using Failure = std::optional<std::string>;

constexpr std::uint16_t kApiPort = client::api::kApiPort;
// As the request runtime: rounds for posted teardown after the pool lets go.
constexpr int kTeardownRounds = 100;

// The handshake as the client drives it: records out, one tunnel read in.
asio::awaitable<Failure> handshake(OriginTlsSession& tls, client::VlessStream& tunnel) {
  // Each round steps the TLS engine, flushes the records it produced into the tunnel, and ends
  // once the step reports done. Otherwise it waits for one tunnel read. Flushing before the done
  // check makes sure the final handshake records are sent too.
  for (;;) {
    auto done = tls.handshake();
    if (!done) co_return done.error().display();
    auto flushed = co_await client::api::flush_tls_records(tls, tunnel);
    if (!flushed) co_return flushed.error().display();
    if (*done) co_return std::nullopt;
    auto read = co_await client::api::read_tls_records(tls, tunnel);
    if (!read) co_return read.error().display();
    if (*read == TunnelRead::End) co_return "closed during the handshake";
  }
}

// The request written in one go and the answer read until the origin ends it.
asio::awaitable<Failure> exchange(OriginTlsSession& tls, client::VlessStream& tunnel, const std::string& host,
                                  const std::string& path) {
  const Bytes request = client::api::encode_http_request("GET", path, host, {}, "");
  if (auto written = tls.write(request); !written) co_return written.error().display();
  auto flushed = co_await client::api::flush_tls_records(tls, tunnel);
  if (!flushed) co_return flushed.error().display();
  Bytes response;
  std::array<std::uint8_t, 8192> buf;
  // A read that is neither Data nor Closed means the engine needs more input, so one tunnel read
  // refills it. The tunnel ending also ends the answer.
  for (;;) {
    auto r = tls.read(buf);
    if (!r) co_return r.error().display();
    if (r->status == OriginTlsSession::ReadStatus::Closed) break;
    if (r->status == OriginTlsSession::ReadStatus::Data) {
      response.insert(response.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->size));
      continue;
    }
    auto read = co_await client::api::read_tls_records(tls, tunnel);
    if (!read) co_return read.error().display();
    if (*read == TunnelRead::End) break;
  }
  auto decoded = client::api::decode_http_response(response);
  if (!decoded) co_return decoded.error().display();
  // Only a 200 counts as success; any other status comes back as a failure message.
  if (decoded->status != 200) co_return "status " + std::to_string(decoded->status);
  co_return std::nullopt;
}

asio::awaitable<Failure> timed_request(const client::TunnelConfig& config, const dns::DnsContext& dns,
                                       const settings::CoreSettings& settings, const std::string& path,
                                       Stages& s) {
  const std::string& host = settings.api_host;
  // The lap starts just before the lookup, so dns_ms also includes whatever connection that first
  // resolve sets up.
  Lap lap;
  // Awaitables named first: g++ 12 may destroy a co_await's temporaries twice.
  auto lookup = dns::resolve_host(host, kApiPort, dns);
  auto resolved = co_await std::move(lookup);
  if (!resolved) co_return "DNS: " + resolved.error().display();
  s.dns_ms = lap.next();

  auto opening = client::open_tunnel(config, host, kApiPort, client::VlessCommand::Tcp);
  auto tunnel = co_await std::move(opening);
  if (!tunnel) co_return "tunnel: " + tunnel.error().display();
  s.tunnel_ms = lap.next();

  auto tls_config = client::api::tls_client_config(settings.extra_ca_file);
  if (!tls_config) co_return "TLS config: " + tls_config.error().display();
  s.tls_config_ms = lap.next();

  auto tls = OriginTlsSession::start(*tls_config, host);
  if (!tls) co_return "TLS: " + tls.error().display();
  auto shaken = co_await handshake(**tls, *tunnel);
  if (shaken) co_return "TLS: " + *shaken;
  s.tls_ms = lap.next();

  auto exchanged = co_await exchange(**tls, *tunnel, host, path);
  if (exchanged) co_return "request: " + *exchanged;
  // The TLS session and the tunnel are released before the lap, so their destruction counts in
  // request_ms. The inner block makes the moved-out stream die at its closing brace.
  tls->reset();
  {
    auto released = std::move(*tunnel);
  }
  s.request_ms = lap.next();

  // A new store at default capacity means the context's own cache, already filled by the first
  // lookup, cannot answer this one.
  const auto again = dns::DnsContext::from_tunnel_config(
      config, std::make_shared<dns::DnsCacheStore>(dns::DnsCacheStore::kDefaultCapacity));
  auto second = dns::resolve_host(host, kApiPort, again);
  auto resolved_again = co_await std::move(second);
  if (!resolved_again) co_return "DNS again: " + resolved_again.error().display();
  s.dns_open_connection_ms = lap.next();
  co_return std::nullopt;
}

}  // namespace

Stages cold_request_stages(const NodeAccess& node, const char* carrier, const std::string& path) {
  Stages s;
  Lap total;
  Lap lap;
  auto context = ffi::make_context(server_groups_json(node), node.user_hex,
                                   settings::CoreSettings::from_environment());
  if (!context) throw std::runtime_error("the context was refused");
  context->carrier = ffi::carrier_from_name(carrier);
  const auto config = ffi::tunnel_config_for(*context, context->carrier);
  const auto dns = dns::DnsContext::from_tunnel_config(config, context->dns_cache);
  s.context_ms = lap.next();

  // The io_context runs with a concurrency hint of 1, and this request alone posts work to it.
  auto io = std::make_unique<asio::io_context>(1);
  std::optional<Failure> outcome;
  // An exception escaping the coroutine becomes a generic message, so every completion path sets
  // outcome.
  asio::co_spawn(*io, timed_request(config, dns, context->settings, path, s),
                 [&](std::exception_ptr e, Failure failure) {
                   outcome = e ? Failure("the request threw") : std::move(failure);
                 });
  // The loop steps handlers until outcome is set. A zero from run_one means no work is left,
  // outcome stays empty, and the call throws after teardown.
  while (!outcome)
    if (io->run_one() == 0) break;
  // The extra lookup is not the request's: it leaves the teardown lap.
  lap.next();
  // Clearing the pool lets its connections go. Their teardown is posted, so the stopped io_context
  // is restarted and polled again.
  context->selector->pool()->clear();
  io->restart();
  // Polling stops when a poll runs nothing or after 100 rounds, whichever comes first.
  for (int round = 0; round < kTeardownRounds && io->poll() > 0; ++round) {
  }
  io.reset();
  context.reset();
  s.teardown_ms = lap.next();
  // The total lap spans everything from before the context was built, and the second lookup is
  // taken out. With a lap of 50 ms and dns_open_connection_ms of 4 ms, total_ms is 46.
  s.total_ms = total.next() - s.dns_open_connection_ms;
  // Failures are thrown only after teardown, so the runtime and the context are gone on either
  // path.
  if (!outcome) throw std::runtime_error("the runtime stopped before an answer");
  if (*outcome) throw std::runtime_error(**outcome);
  return s;
}

}  // namespace bench
