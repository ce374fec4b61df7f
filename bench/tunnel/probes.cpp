/*
 * Measures a tunnel from the client side in three ways, each as an asio coroutine: first-byte
 * latency per opened pipe, many pipes opened and held at once, and one bulk stream up or down.
 * Each probe builds a configuration with make_config, opens pipes through open_pipe, and at the
 * end checks fell_back and calls drop_pool on that configuration once its pipes are gone. The
 * anonymous-namespace helpers do the timing, the echo round trips and the fan-out:
 * concurrent_pipes spawns one coroutine per Held slot and waits on a Latch until each one has
 * finished.
 */
#include "probes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "process_stats.h"

namespace quenvex::bench {

namespace {

using asio::experimental::as_tuple;
using Clock = std::chrono::steady_clock;
using client::VlessCommand;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// True when a QUIC configuration has fallen back to HTTP/2 at least once.
bool fell_back(const client::TunnelConfig* config) {
  // A null configuration or an HTTP/2 carrier never counts; only a QUIC carrier whose selector
  // holds a backoff deadline does.
  return config && config->carrier.kind != client::CarrierKind::Http2 &&
         config->selector->state().quic_backoff_until.has_value();
}

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  // as_tuple keeps a cancelled or failed wait from throwing, so the pause just ends early.
  co_await timer.async_wait(as_tuple(asio::use_awaitable));
}

// Writes `message` and reads as many bytes back.
asio::awaitable<bool> echo(Pipe& pipe, ByteView message) {
  if (!co_await pipe.send(message)) co_return false;
  std::array<std::uint8_t, 4096> buf;
  std::size_t got = 0;
  // Counts bytes, not contents: an echo split over several reads is summed, and a read of 0
  // (closed or failed) ends the loop as a failure.
  while (got < message.size()) {
    const auto n = co_await pipe.recv(buf);
    if (n == 0) co_return false;
    got += n;
  }
  co_return true;
}

asio::awaitable<std::optional<double>> one_first_byte(Route route, const client::TunnelConfig* config,
                                                      const NodeSetup* setup, std::uint16_t port,
                                                      VlessCommand command, std::string* error) {
  static const std::array<std::uint8_t, 16> ping = {'p', 'i', 'n', 'g'};
  // UDP sends all 16 bytes (four letters, then zeros); TCP sends only the first byte, 'p'.
  const ByteView message(ping.data(), command == VlessCommand::Udp ? ping.size() : 1);
  // Taken before open_pipe, so the figure includes opening the pipe as well as the round trip.
  const auto t0 = Clock::now();
  auto pipe = co_await open_pipe(route, config, setup, port, command, error);
  if (!pipe) co_return std::nullopt;
  if (!co_await pipe->send(message)) {
    *error = "send failed";
    co_return std::nullopt;
  }
  std::array<std::uint8_t, 64> back;
  // Any nonzero read counts as the first byte; the reply is not compared with what was sent.
  if (co_await pipe->recv(back) == 0) {
    *error = "no echo";
    co_return std::nullopt;
  }
  co_return ms_since(t0);
}

// Counts finished tasks down and wakes the waiter at zero.
struct Latch {
  // The timer's expiry is the largest time point, so it never fires by itself; only cancel() in
  // done() wakes the waiter.
  explicit Latch(const asio::any_io_executor& ex, std::size_t count)
      : timer(ex, Clock::time_point::max()), left(count) {}
  void done() {
    // The call that brings the count to zero cancels the timer, which completes the pending wait.
    if (--left == 0) timer.cancel();
  }
  asio::awaitable<void> wait() {
    // With the count already zero (no tasks, or all finished) the wait is skipped, so a cancel
    // that came earlier cannot leave it hanging.
    if (left > 0) co_await timer.async_wait(as_tuple(asio::use_awaitable));
  }
  asio::steady_timer timer;
  std::size_t left;
};

struct Held {
  std::unique_ptr<Pipe> pipe;
  bool ok = false;
  std::string error;
};

// 32 bytes long: eight letters, then zeros.
const std::array<std::uint8_t, 32> kMessage = {'3', '2', ' ', 'b', 'y', 't', 'e', 's'};

asio::awaitable<void> open_and_echo(Route route, const client::TunnelConfig* config, const NodeSetup* setup,
                                    std::uint16_t port, Held* held) {
  held->pipe = co_await open_pipe(route, config, setup, port, VlessCommand::Tcp, &held->error);
  if (!held->pipe) co_return;
  held->ok = co_await echo(*held->pipe, kMessage);
  // A failed open leaves open_pipe's error in place; only a failed echo after a good open
  // overwrites it.
  if (!held->ok) held->error = "echo failed";
}

asio::awaitable<void> echo_again(Held* held) {
  // Reset first so a slot whose pipe never opened reports false again.
  held->ok = false;
  if (held->pipe) held->ok = co_await echo(*held->pipe, kMessage);
}

}  // namespace

asio::awaitable<Latency> first_byte_latency(Route route, const NodeSetup* setup, std::uint16_t port,
                                            VlessCommand command, int samples, bool pooled) {
  Latency out;
  std::unique_ptr<client::TunnelConfig> config;
  // Pooled starts at -1 for one warm-up run that is not recorded: with samples 3 there are runs
  // -1, 0, 1, 2 and three results.
  for (int i = pooled ? -1 : 0; i < samples; ++i) {
    if (!config) config = make_config(*setup, route);
    std::string error;
    auto ms = co_await one_first_byte(route, config.get(), setup, port, command, &error);
    if (i >= 0) {
      if (ms) {
        out.ms.push_back(*ms);
      } else {
        ++out.failures;
        if (out.first_error.empty()) out.first_error = error;
      }
    }
    // In fresh mode each sample's configuration is checked for fallback and dropped at once, so
    // the next sample builds a new one and a new carrier connection.
    if (!pooled && config) {
      out.fallbacks += fell_back(config.get());
      drop_pool(*config);
      config.reset();
    }
    co_await pause(std::chrono::milliseconds(2));  // let the last tunnel's teardown pass
  }
  // Only the pooled configuration survives the loop; it is checked and dropped once here.
  if (config) {
    out.fallbacks += fell_back(config.get());
    drop_pool(*config);
  }
  co_return out;
}

asio::awaitable<Concurrent> concurrent_pipes(Route route, const NodeSetup* setup, std::uint16_t port,
                                             int count) {
  Concurrent out;
  auto ex = co_await asio::this_coro::executor;
  auto config = make_config(*setup, route);
  // Each spawned coroutine keeps a pointer to its slot, so the vector must not resize or be
  // destroyed before the latch it waits on has released.
  std::vector<Held> held(static_cast<std::size_t>(count));

  const auto t0 = Clock::now();
  Latch opened(ex, held.size());
  for (auto& h : held) {
    // The completion handler runs whether the coroutine returned or threw, so done() is called
    // once per spawned task.
    asio::co_spawn(ex, open_and_echo(route, config.get(), setup, port, &h),
                   [&opened](std::exception_ptr) { opened.done(); });
  }
  co_await opened.wait();
  out.open_echo_ms = ms_since(t0);
  for (const auto& h : held) {
    out.opened += h.ok;
    if (!h.ok && out.first_error.empty()) out.first_error = h.error;
  }
  // Read while every pipe is still held open.
  out.resident_mib = status_mib("VmRSS");

  const auto t1 = Clock::now();
  Latch again(ex, held.size());
  for (auto& h : held) asio::co_spawn(ex, echo_again(&h), [&again](std::exception_ptr) { again.done(); });
  co_await again.wait();
  out.echo_again_ms = ms_since(t1);
  for (const auto& h : held) out.echoed_again += h.ok;

  // Assigned, not added: one configuration gives 0 or 1.
  out.fallbacks = fell_back(config.get());
  // The pipes are destroyed before their configuration's pool is dropped.
  held.clear();
  if (config) drop_pool(*config);
  co_await pause(std::chrono::milliseconds(50));
  co_return out;
}

asio::awaitable<Bulk> bulk_transfer(Route route, const NodeSetup* setup, std::uint16_t bulk_port,
                                    std::uint64_t bytes, bool up, int node_pid) {
  Bulk out;
  out.bytes = bytes;
  auto config = make_config(*setup, route);
  auto pipe = co_await open_pipe(route, config.get(), setup, bulk_port, VlessCommand::Tcp, &out.error);
  if (!pipe) co_return out;

  std::array<std::uint8_t, 9> command{static_cast<std::uint8_t>(up ? 'U' : 'D')};
  // Length as 8 bytes, most significant first, after the direction letter: bytes 0x0102 gives
  // command[7] = 0x01 and command[8] = 0x02.
  for (int i = 0; i < 8; ++i) command[8 - i] = static_cast<std::uint8_t>(bytes >> (8 * i));
  static const Bytes block(64 * 1024, 0x5a);
  std::vector<std::uint8_t> buf(256 * 1024);

  // The node's memory is only read when a pid is given and its peak could be reset; the baseline
  // is taken after that reset.
  const bool node_peak_reset = node_pid && reset_peak_resident(node_pid);
  const double node_resident0 = node_peak_reset ? status_mib("VmRSS", node_pid) : 0;
  const auto node_cpu0 = node_pid ? other_process_cpu_seconds(node_pid) : std::nullopt;
  // CPU starting points are taken before t0, so the timed span covers only the transfer.
  const auto cpu0 = process_cpu_seconds();
  const auto t0 = Clock::now();
  bool ok = co_await pipe->send(command);
  if (up) {
    for (std::uint64_t left = bytes; ok && left > 0;) {
      // Full 64 KiB blocks, then the remainder: 100000 bytes go as 65536 and 34464.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      ok = co_await pipe->send(ByteView(block).first(n));
      left -= n;
    }
    // Upload counts only when the far side answers with exactly one byte.
    if (ok) ok = co_await pipe->recv(buf) == 1;
  } else {
    for (std::uint64_t got = 0; ok && got < bytes;) {
      const auto n = co_await pipe->recv(buf);
      // A read of 0 stops the loop as a failure; reads may overshoot `bytes`, and the loop ends
      // once `got` reaches it.
      ok = n > 0;
      got += n;
    }
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  out.client_cpu_s = process_cpu_seconds() - cpu0;
  if (node_cpu0) {
    if (auto node_cpu1 = other_process_cpu_seconds(node_pid)) out.node_cpu_s = *node_cpu1 - *node_cpu0;
  }
  // Peak minus baseline, clamped at zero, so a node that shrank reports no rise.
  if (node_peak_reset) out.node_rise_mib = std::max(0.0, status_mib("VmHWM", node_pid) - node_resident0);
  out.ok = ok;
  if (!ok) out.error = "transfer broke off";
  // A QUIC run that fell back is failed even if every byte arrived.
  if (fell_back(config.get())) {
    out.ok = false;
    out.error = "QUIC fell back to HTTP/2";
  }
  pipe.reset();
  if (config) drop_pool(*config);
  co_return out;
}

}  // namespace quenvex::bench
