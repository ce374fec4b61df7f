/*
 * Opens one VLESS tunnel for a target by running an Attempt. The Attempt tries the QUIC carrier
 * first, unless the carrier kind is Http2 or the selector's QUIC backoff is running, and falls
 * back to HTTP/2 on any QUIC failure other than a VLESS auth refusal. The HTTP/2 path takes a
 * connection from the selector's pool or builds one, then runs the exchange. If that exchange
 * fails, it either retries once on a fresh connection to the same server, when the connection was
 * reused, or fails over once to another group. The selector is shared with other tunnels, so
 * cooldowns, backoff and active-group changes made here steer later calls.
 */
#include "client/client/open_tunnel.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "client/client/carrier_connect.h"
#include "client/client/vless_exchange.h"
#include "client/client/client_log.h"
#include "log/log.h"
#include "metrics/quic_sampler.h"
#include "runtime/async.h"
#include "transport/quic/carrier.h"
#include "transport/xhttp/xhttp_client.h"

namespace quenvex::client {

namespace {

using transport::IoErrorKind;

// A connection to a server, with the tunnel's place on it.
struct Obtained {
  // On success the slot is moved into the VlessStream. Failure paths release it before any retry.
  PoolSlot slot;
  // Decides, after a failed exchange, between retrying fresh on the same server (reused) and
  // failing over to another group (not reused).
  bool reused = false;
};

// The state one open_tunnel call keeps: its target, its counters, and the
// server it is on.
class Attempt {
 public:
  // Keeps only a reference to config, which is why open_tunnel requires config to outlive the
  // call.
  Attempt(const TunnelConfig& config, std::string host, std::uint16_t port, VlessCommand command)
      : config_(config), host_(std::move(host)), port_(port), command_(command) {}

  asio::awaitable<ClientResult<VlessStream>> run();

 private:
  asio::awaitable<ClientResult<VlessStream>> quic();
  asio::awaitable<ClientResult<VlessStream>> http2();
  asio::awaitable<ClientResult<Obtained>> obtain(const ServerSetup& server);
  asio::awaitable<ClientResult<VlessStream>> exchange(Obtained& connection, const ServerSetup& server);
  asio::awaitable<ClientResult<VlessStream>> retry_fresh(const ServerSetup& server);
  asio::awaitable<ClientResult<VlessStream>> last_exchange(Obtained& connection, const ServerSetup& server);

  // Only the Tcp command counts as TCP. Every other command uses the UDP counters and the UDP side
  // of the pool.
  bool is_tcp() const { return command_ == VlessCommand::Tcp; }
  bool udp() const { return !is_tcp(); }
  // May be null. Every counting helper checks it first.
  metrics::NetworkMetrics* metrics() const { return config_.metrics.get(); }
  runtime::Clock& clock() const { return *config_.env().clock; }
  ServerSelector& selector() const { return *config_.selector; }
  std::string_view cmd() const { return proxy::vless::debug_name(command_); }

  void count_flow_start();
  // A pointer to member lets one helper bump any counter; for example,
  // count(&NetworkMetrics::fresh_connections).
  void count(std::atomic<std::uint64_t> metrics::NetworkMetrics::* counter) {
    if (metrics()) (metrics()->*counter).fetch_add(1);
  }
  void flow_failed(const ClientError& e) { record_flow_failure(metrics(), is_tcp(), e); }
  void flow_succeeded();
  // The two failure rules. A carrier connection that could not be built is a
  // connect failure and a failed flow; an exchange that failed on a built
  // connection is a failed flow only. Either cools `group` down when the
  // failure is blamed on it.
  void connection_failed(const ClientError& e, std::optional<std::size_t> group = {});
  void exchange_failed(const ClientError& e, std::optional<std::size_t> group = {});

  const TunnelConfig& config_;
  const std::string host_;
  const std::uint16_t port_;
  const VlessCommand command_;
  // Set by count_flow_start and read by flow_succeeded to measure the open latency.
  runtime::Instant started_{};
};

// Takes the start time even without metrics. fetch_add returns the old count, so the +1 gives the
// new one: with 3 flows in flight the peak candidate is 4.
void Attempt::count_flow_start() {
  started_ = clock().now();
  auto* m = metrics();
  if (!m) return;
  (is_tcp() ? m->tcp_flows_started : m->udp_flows_started).fetch_add(1);
  m->raise_peak_flows_in_flight(m->flows_in_flight.fetch_add(1) + 1);
}

// A negative elapsed time, from a clock going back, is clamped to 0 so it cannot wrap into a huge
// unsigned latency.
void Attempt::flow_succeeded() {
  auto* m = metrics();
  if (!m) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock().now() - started_);
  m->record_latency_ms(static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count())));
  m->decrement_flows_in_flight();
}

// The group is cooled before counting, so later selections skip it for kGroupCooldown.
void Attempt::connection_failed(const ClientError& e, std::optional<std::size_t> group) {
  if (group) selector().notify_group_failure(*group);
  count(&metrics::NetworkMetrics::carrier_connect_failures);
  flow_failed(e);
}

void Attempt::exchange_failed(const ClientError& e, std::optional<std::size_t> group) {
  if (group) selector().notify_group_failure(*group);
  flow_failed(e);
}

// An auth refusal comes back as it is, with no HTTP/2 fallback and no QUIC backoff. Any other QUIC
// error falls through to HTTP/2.
asio::awaitable<ClientResult<VlessStream>> Attempt::run() {
  if (config_.carrier.kind != CarrierKind::Http2) {
    if (selector().quic_carrier_available()) {
      auto tunnel = co_await quic();
      if (tunnel || tunnel.error().is_vless_auth()) co_return tunnel;
      // Starts the selector's QUIC backoff, so later tunnels go straight to HTTP/2 until it
      // expires.
      selector().notify_quic_carrier_failure();
      log::warn(kLog, "[client] QUIC carrier failed for {} {}:{} ({}); falling back to HTTP/2", cmd(), host_,
                port_, tunnel.error().display());
    } else {
      log::debug(kLog, "[client] QUIC carrier in backoff for {} {}:{}; using HTTP/2", cmd(), host_, port_);
    }
  }
  co_return co_await http2();
}

// QUIC failures pass no group, so they never cool a group. They only lead run to the QUIC backoff.
asio::awaitable<ClientResult<VlessStream>> Attempt::quic() {
  count_flow_start();
  const auto server = selector().select_server().server;
  const auto address = server.addr.to_string();
  log::debug(kLog, "[client] connecting to server {} via QUIC carrier for {} {}:{}", address, cmd(), host_,
             port_);

  // The outer result is empty on timeout; the inner result holds the carrier or the connect error.
  auto connected = co_await runtime::with_timeout(
      clock(), kQuicConnectTimeout,
      transport::quic::connect_quic_carrier(server.addr.udp(), server.decoy_sni, server.signing_key,
                                            config_.carrier, config_.protect_socket, config_.env()));
  // connected is false when the 2 s timeout fired; *connected is false when the connect itself
  // failed.
  if (!connected || !*connected) {
    auto e = connected ? ClientError(std::move(connected->error()))
                       : ClientError::io(IoErrorKind::TimedOut, "QUIC carrier connect timed out");
    if (connected)
      log::warn(kLog, "[client] QUIC carrier connect to {} failed: {}", address, e.display());
    else
      log::warn(kLog, "[client] QUIC carrier connect to {} timed out after {}s", address,
                kQuicConnectTimeout.count());
    connection_failed(e);
    co_return std::unexpected(std::move(e));
  }
  auto connection = std::move(**connected);

  // With metrics, a detached sampler watches this connection. It gets the receiving end, and the
  // sending end goes into the VlessStream.
  std::optional<VlessStream::CloseSignal> close_signal;
  if (config_.metrics) {
    auto [tx, rx] = runtime::make_oneshot<std::monostate>(co_await asio::this_coro::executor);
    asio::co_spawn(co_await asio::this_coro::executor,
                   metrics::run_quic_sampler(connection, config_.metrics, std::move(rx), config_.env().clock),
                   asio::detached);
    close_signal = std::move(tx);
    count(&metrics::NetworkMetrics::carrier_connections_ready);
  }

  // The carrier is already built, so a stream that fails to open is an exchange failure and does
  // not add to carrier_connect_failures.
  auto stream = co_await connection.open_bidi_stream();
  if (!stream) {
    ClientError e(std::move(stream.error()));
    exchange_failed(e);
    co_return std::unexpected(std::move(e));
  }
  auto carrier = std::make_unique<QuicCarrierStream>(std::move(*stream));
  // The handshake has its own timeout, separate from the connect timeout.
  auto leftover = co_await runtime::with_timeout(
      clock(), kVlessHandshakeTimeout, vless_exchange_quic(*carrier, config_, command_, host_, port_));
  if (!leftover || !*leftover) {
    if (!leftover)
      log::warn(kLog, "[client] VLESS handshake over QUIC timed out after {}s to {}",
                kVlessHandshakeTimeout.count(), address);
    auto e = leftover ? std::move(leftover->error())
                      : ClientError::io(IoErrorKind::TimedOut, "VLESS handshake timed out");
    exchange_failed(e);
    co_return std::unexpected(std::move(e));
  }
  flow_succeeded();
  log::info(kLog, "[client] VLESS tunnel open over QUIC for {}:{}", host_, port_);
  // The pool slot is empty ({}): a QUIC connection is not pooled, and the stream owns the carrier.
  co_return VlessStream(std::move(carrier), std::move(**leftover), config_.metrics, config_.rate_limiter, {},
                        std::move(close_signal));
}

// Tries the pool first. On a miss it builds a carrier and inserts it, passing on the reused flag
// the pool reports. Errors are returned without being counted; the caller records them.
asio::awaitable<ClientResult<Obtained>> Attempt::obtain(const ServerSetup& server) {
  auto& pool = *selector().pool();
  if (auto slot = pool.acquire(server.addr, udp(), config_.env().clock))
    co_return Obtained{std::move(*slot), true};
  auto fresh = co_await connect_fresh_carrier(server, config_);
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  auto placed = pool.insert(server.addr, udp(), std::move(*fresh), config_.env().clock,
                            co_await asio::this_coro::executor);
  co_return Obtained{std::move(placed.slot), placed.reused};
}

// A new flow start is counted here, so a QUIC attempt that fell back counts as a second flow.
asio::awaitable<ClientResult<VlessStream>> Attempt::http2() {
  count_flow_start();
  auto [server, group] = selector().select_server();
  log::debug(kLog, "[client] connecting to server {} for {} {}:{}", server.addr.to_string(), cmd(), host_,
             port_);

  auto connection = co_await obtain(server);
  // connection_failed cools the first group. try_next_group gives nothing with one group, so a
  // single-group setup returns the first error.
  if (!connection) {
    // The first server's connection failed: report its group, try one other.
    auto e = std::move(connection.error());
    connection_failed(e, group);
    auto next = selector().try_next_group(group);
    if (!next) co_return std::unexpected(std::move(e));
    log::debug(kLog,
               "[client] connection build to group {} at {} failed ({}); trying failover group {} at {}",
               group, server.addr.to_string(), e.display(), next->group_index, next->server.addr.to_string());
    // There is no third try: a failure here cools the failover group too and is returned.
    connection = co_await obtain(next->server);
    if (!connection) {
      connection_failed(connection.error(), next->group_index);
      co_return std::unexpected(std::move(connection.error()));
    }
    // A working failover becomes the active group, and its rotation timer restarts.
    selector().set_active_group(next->group_index);
    server = next->server;
    group = next->group_index;
  }
  // Both counters are taken only once a connection exists, whether it came from the first group or
  // the failover.
  count(&metrics::NetworkMetrics::carrier_connections_ready);
  count(connection->reused ? &metrics::NetworkMetrics::reused_connections
                           : &metrics::NetworkMetrics::fresh_connections);

  auto tunnel = co_await exchange(*connection, server);
  if (tunnel) co_return tunnel;
  // Read before release so that remove can match exactly the connection that failed.
  const bool was_reused = connection->reused;
  const PooledConnection* failed = connection->slot.connection().get();
  connection->slot.release();
  auto e = std::move(tunnel.error());
  // An auth refusal gets no retry and no cooldown.
  if (e.is_vless_auth()) {
    exchange_failed(e);
    co_return std::unexpected(std::move(e));
  }
  // A reused connection that fails is dropped from the pool and retried once, fresh, on the same
  // server, without blaming its group.
  if (was_reused) {
    count(&metrics::NetworkMetrics::reused_connection_failures);
    log::debug(kLog, "[client] reused connection to {} failed ({}); retrying fresh", server.addr.to_string(),
               e.display());
    selector().pool()->remove(server.addr, udp(), failed);
    co_return co_await retry_fresh(server);
  }
  // A fresh connection that fails is blamed on its group, which is cooled before one failover.
  exchange_failed(e, group);
  auto next = selector().try_next_group(group);
  if (!next) co_return std::unexpected(std::move(e));
  log::debug(kLog, "[client] group {} failed; trying failover at {}", group, next->server.addr.to_string());
  auto failover = co_await obtain(next->server);
  if (!failover) co_return std::unexpected(std::move(failover.error()));
  co_return co_await last_exchange(*failover, next->server);
}

// Runs the exchange over the pooled connection's sender. On success the slot moves into the
// stream, so the stream holds its place on the connection. Errors return unrecorded.
asio::awaitable<ClientResult<VlessStream>> Attempt::exchange(Obtained& connection,
                                                             const ServerSetup& server) {
  const auto& xhttp = *connection.slot.connection()->sender;
  auto exchanged = co_await timed_vless_exchange_http2(xhttp, server.addr, config_, command_, host_, port_);
  if (!exchanged) co_return std::unexpected(std::move(exchanged.error()));
  flow_succeeded();
  log::info(kLog, "[client] VLESS tunnel open for {}:{}", host_, port_);
  co_return VlessStream(std::move(exchanged->carrier), std::move(exchanged->leftover), config_.metrics,
                        config_.rate_limiter, std::move(connection.slot));
}

// Skips pool.acquire, so it cannot be handed another pooled connection to the same address.
asio::awaitable<ClientResult<VlessStream>> Attempt::retry_fresh(const ServerSetup& server) {
  auto fresh = co_await connect_fresh_carrier(server, config_);
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  auto placed = selector().pool()->insert(server.addr, udp(), std::move(*fresh), config_.env().clock,
                                          co_await asio::this_coro::executor);
  count(&metrics::NetworkMetrics::fresh_connections);
  // Named, not a temporary: g++ 12 may destroy temporaries of a co_await
  // expression twice.
  Obtained connection{std::move(placed.slot), placed.reused};
  co_return co_await last_exchange(connection, server);
}

// The final try: its failure releases the slot and counts a failed flow without cooling any group.
asio::awaitable<ClientResult<VlessStream>> Attempt::last_exchange(Obtained& connection,
                                                                  const ServerSetup& server) {
  auto tunnel = co_await exchange(connection, server);
  if (tunnel) co_return tunnel;
  connection.slot.release();
  exchange_failed(tunnel.error());
  co_return tunnel;
}

}  // namespace

// The Attempt lives in the coroutine frame, so abandoning the call destroys it along with anything
// it holds.
asio::awaitable<ClientResult<VlessStream>> open_tunnel(const TunnelConfig& config, std::string host,
                                                       std::uint16_t port, VlessCommand command) {
  Attempt attempt(config, std::move(host), port, command);
  co_return co_await attempt.run();
}

}  // namespace quenvex::client
