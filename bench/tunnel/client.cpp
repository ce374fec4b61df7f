// quenvex-bench-tunnel: opens tunnels through a running test node to an echo
// target and prints, for each carrier beside plain loopback TCP, the time to
// the first echoed byte, 200 tunnels at once, bulk rate and CPU per GiB, and
// the client's peak memory. bench/tunnel/run.sh starts the node and the
// target and runs this several times.
//
//   quenvex-bench-tunnel --node ADDR:PORT --key HEX64 --user HEX32
//                        --tcp-port N --udp-port N --bulk-port N
//                        [--target 127.0.0.1] [--samples 50] [--concurrent 200]
//                        [--mib 256] [--node-pid PID] [--routes tcp,h2,quic]
//                        [--ways up,down]
//
// --samples 0 and --concurrent 0 leave those probes out and --ways picks the
// bulk directions, so one transfer alone can be timed as a whole process.
//
// Every figure is one line: the route ("tcp" is plain loopback TCP to the
// target, "h2" the HTTP/2 carrier, "quic" the QUIC carrier), what was
// measured, then key=value fields. MB = 10^6 bytes; CPU is user + system
// time of the whole process per GiB moved; with --node-pid a bulk line also
// gives how far the node's resident memory rose during the transfer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "client/client/socket_addr.h"
#include "probes.h"
#include "process_stats.h"

namespace {

using namespace quenvex;
using namespace quenvex::bench;
using client::VlessCommand;

struct Options {
  NodeSetup setup{.target_ip = "127.0.0.1"};
  std::uint16_t tcp_port = 0, udp_port = 0, bulk_port = 0;
  int samples = 50;
  int concurrent = 200;
  std::uint64_t mib = 256;
  int node_pid = 0;
  std::string routes = "tcp,h2,quic";
  bool up = true, down = true;
};

int usage() {
  std::fputs(
      "usage: quenvex-bench-tunnel --node ADDR:PORT --key HEX64 --user HEX32 --tcp-port N --udp-port N\n"
      "                            --bulk-port N [--target IP] [--samples N] [--concurrent N] [--mib N]\n"
      "                            [--node-pid PID] [--routes tcp,h2,quic] [--ways up,down]\n",
      stderr);
  return 2;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  if (argc % 2 == 0) return std::nullopt;
  try {
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string_view flag = argv[i];
      const std::string value = argv[i + 1];
      auto port = [&] { return static_cast<std::uint16_t>(std::stoul(value)); };
      if (flag == "--node")
        o.setup.node = value;
      else if (flag == "--key")
        o.setup.key_hex = value;
      else if (flag == "--user")
        o.setup.user_hex = value;
      else if (flag == "--target")
        o.setup.target_ip = value;
      else if (flag == "--tcp-port")
        o.tcp_port = port();
      else if (flag == "--udp-port")
        o.udp_port = port();
      else if (flag == "--bulk-port")
        o.bulk_port = port();
      else if (flag == "--samples")
        o.samples = std::stoi(value);
      else if (flag == "--concurrent")
        o.concurrent = std::stoi(value);
      else if (flag == "--mib")
        o.mib = std::stoull(value);
      else if (flag == "--node-pid")
        o.node_pid = std::stoi(value);
      else if (flag == "--routes")
        o.routes = value;
      else if (flag == "--ways") {
        o.up = value.find("up") != std::string::npos;
        o.down = value.find("down") != std::string::npos;
      }
      else
        return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Loopback only, the node as well as the target.
  const auto node = client::SocketAddr::parse(o.setup.node);
  std::error_code ec;
  const auto target = asio::ip::make_address(o.setup.target_ip, ec);
  if (!node || !node->ip.is_loopback() || ec || !target.is_loopback()) return std::nullopt;
  if (o.setup.key_hex.empty() || o.setup.user_hex.empty() || !o.tcp_port || !o.udp_port || !o.bulk_port)
    return std::nullopt;
  return o;
}

// The value below which `q` of the samples lie (nearest rank).
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  if (q == 0.5 && v.size() % 2 == 0) return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// The fields every probe line ends with.
void end_line(Route route, std::size_t fallbacks, const std::string& first_error) {
  if (route == Route::Quic) std::printf(" fallbacks=%zu", fallbacks);
  if (!first_error.empty()) std::printf(" error=\"%s\"", first_error.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

void print_latency(Route route, const char* what, const char* mode, const Latency& l) {
  std::printf("%s %s %s n=%zu failures=%zu median_ms=%.3f p90_ms=%.3f min_ms=%.3f max_ms=%.3f",
              route_name(route), what, mode, l.ms.size(), l.failures, quantile(l.ms, 0.5),
              quantile(l.ms, 0.9), quantile(l.ms, 0), quantile(l.ms, 1));
  end_line(route, l.fallbacks, l.first_error);
}

void print_concurrent(Route route, int count, const Concurrent& c) {
  std::printf(
      "%s concurrent n=%d opened=%zu open_echo_ms=%.1f echoed_again=%zu echo_again_ms=%.1f rss_mib=%.1f",
      route_name(route), count, c.opened, c.open_echo_ms, c.echoed_again, c.echo_again_ms, c.resident_mib);
  end_line(route, c.fallbacks, c.first_error);
}

void print_bulk(Route route, const char* way, const Bulk& b) {
  if (!b.ok) {
    std::printf("%s bulk %s failed error=\"%s\"\n", route_name(route), way, b.error.c_str());
    return;
  }
  const double gib = static_cast<double>(b.bytes) / (1024.0 * 1024.0 * 1024.0);
  std::printf("%s bulk %s mib=%llu seconds=%.3f mb_per_s=%.1f client_cpu_s_per_gib=%.3f", route_name(route),
              way, static_cast<unsigned long long>(b.bytes >> 20), b.seconds,
              static_cast<double>(b.bytes) / 1e6 / b.seconds, b.client_cpu_s / gib);
  if (b.node_cpu_s && route != Route::RawTcp) std::printf(" node_cpu_s_per_gib=%.3f", *b.node_cpu_s / gib);
  if (b.node_rise_mib && route != Route::RawTcp) std::printf(" node_rise_mib=%.1f", *b.node_rise_mib);
  std::printf("\n");
  std::fflush(stdout);
}

asio::awaitable<void> run_route(const Options* o, Route route, double* peak_mib) {
  const bool peak_reset = reset_peak_resident();
  const NodeSetup* setup = &o->setup;
  struct FirstBytes {
    const char* what;
    std::uint16_t port;
    VlessCommand command;
  };
  for (const auto& probe : {FirstBytes{"first_byte", o->tcp_port, VlessCommand::Tcp},
                            FirstBytes{"first_datagram", o->udp_port, VlessCommand::Udp}}) {
    if (o->samples <= 0 || (route == Route::RawTcp && probe.command == VlessCommand::Udp)) continue;
    auto fresh = co_await first_byte_latency(route, setup, probe.port, probe.command, o->samples, false);
    print_latency(route, probe.what, "fresh", fresh);
    if (route == Route::Http2) {
      auto pooled = co_await first_byte_latency(route, setup, probe.port, probe.command, o->samples, true);
      print_latency(route, probe.what, "pooled", pooled);
    }
  }
  if (o->concurrent > 0) {
    auto concurrent = co_await concurrent_pipes(route, setup, o->tcp_port, o->concurrent);
    print_concurrent(route, o->concurrent, concurrent);
  }
  const double concurrent_peak = status_mib("VmHWM");
  for (const bool up : {true, false}) {
    if (!(up ? o->up : o->down)) continue;
    auto bulk = co_await bulk_transfer(route, setup, o->bulk_port, o->mib << 20, up, o->node_pid);
    print_bulk(route, up ? "up" : "down", bulk);
  }
  const double peak = status_mib("VmHWM");
  std::printf("%s memory concurrent_peak_mib=%.1f peak_mib=%.1f%s\n", route_name(route), concurrent_peak,
              peak, peak_reset ? "" : " (peak not reset between routes)");
  std::fflush(stdout);
  *peak_mib = std::max(*peak_mib, peak);
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) return usage();
  std::map<std::string_view, Route> routes = {
      {"tcp", Route::RawTcp}, {"h2", Route::Http2}, {"quic", Route::Quic}};

  asio::io_context io;
  double peak_mib = 0;
  int status = 0;
  std::string_view list = options->routes;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto name = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    auto it = routes.find(name);
    if (it == routes.end()) return usage();
    bool done = false;
    asio::co_spawn(io, run_route(&*options, it->second, &peak_mib), [&](std::exception_ptr e) {
      done = true;
      if (!e) return;
      status = 1;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        std::fprintf(stderr, "%s: %s\n", route_name(it->second), x.what());
      }
    });
    // Not io.run(): the pool's sweeper sleeps 30 s at a time and would keep
    // it busy long after the route is done.
    while (!done)
      if (io.run_one() == 0) io.restart();  // ran out of work before this route began
  }
  std::printf("client memory peak_mib=%.1f\n", peak_mib);
  return status;
}
