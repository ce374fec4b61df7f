#pragma once
// The measurements of the tunnel benchmark, each run as a coroutine on the
// client's one io_context.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "pipe.h"

namespace quenvex::bench {

struct Latency {
  std::vector<double> ms;  // one per successful sample
  std::size_t failures = 0;
  std::size_t fallbacks = 0;  // QUIC attempts that ended on HTTP/2
  std::string first_error;
};

// Open a pipe, send a byte (a 16-byte datagram for Udp), wait for the first
// byte back; `samples` times. Fresh: a new configuration (so a new carrier
// connection) per sample. Pooled: one configuration throughout, warmed by
// one sample that is not counted.
asio::awaitable<Latency> first_byte_latency(Route route, const NodeSetup* setup, std::uint16_t port,
                                            client::VlessCommand command, int samples, bool pooled);

struct Concurrent {
  std::size_t opened = 0;   // opened and echoed once
  double open_echo_ms = 0;  // from the first open to the last echo
  std::size_t echoed_again = 0;
  double echo_again_ms = 0;  // all of them echoing once more, together
  double resident_mib = 0;   // VmRSS while all are held
  std::size_t fallbacks = 0;
  std::string first_error;
};

// `count` pipes opened at once through one configuration, each echoing 32
// bytes, all held open, then echoing again together.
asio::awaitable<Concurrent> concurrent_pipes(Route route, const NodeSetup* setup, std::uint16_t port,
                                             int count);

struct Bulk {
  bool ok = false;
  std::uint64_t bytes = 0;
  double seconds = 0;
  double client_cpu_s = 0;
  std::optional<double> node_cpu_s;
  // How far the node's resident memory rose above its size at the start
  // during the transfer: what it buffered.
  std::optional<double> node_rise_mib;
  std::string error;
};

// `bytes` through one pipe to the echo target's bulk port: up (we write,
// it answers one byte at the end) or down (it writes). `node_pid` 0: the
// node's CPU and memory are not read.
asio::awaitable<Bulk> bulk_transfer(Route route, const NodeSetup* setup, std::uint16_t bulk_port,
                                    std::uint64_t bytes, bool up, int node_pid);

}  // namespace quenvex::bench
