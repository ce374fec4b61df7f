// A cold API request through the C interface against the same nginx reached
// directly, in one process: every sample of every kind in turn (so a drift
// of the machine's speed hits them alike), then median [min..max] of each,
// the ratios and the tunnelled request's stages. run.sh starts the peers.
//
//   quenvex-bench-api-request --node ADDR --key HEX --user HEX --origin-port PORT
//                             --ca FILE [--host NAME] [--samples N] [--only KIND]
//
// --only direct|http2|quic runs that kind alone and prints each request's
// time and the warnings the core logged (for timing whole processes against
// each other); --only stages-http2|stages-quic prints each request's stages.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "c_interface_request.h"
#include "direct_https.h"
#include "log/log.h"
#include "stages.h"

namespace {

// Every kind requests this same path, and timed_ms accepts only a 200 answer to it.
constexpr const char* kPath = "/status/200";

// The required fields start empty or zero so parse can tell that they were never given.
struct Options {
  bench::NodeAccess node;
  std::string ca_file;
  std::string host = "api.quenvex.test";
  std::uint16_t origin_port = 0;
  int samples = 20;
  // When this is empty, run_all runs. Any other value goes to run_only, which calls usage() on its
  // first sample if it does not know the name.
  std::string only;
};

// Exits with 2, unlike the exit code 1 that main uses for runtime failures.
[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: quenvex-bench-api-request --node ADDR --key HEX --user HEX --origin-port PORT --ca FILE\n"
               "                                 [--host NAME] [--samples N] [--only direct|http2|quic|stages-http2|stages-quic]\n");
  std::exit(2);
}

// A non-empty QUENVEX_API_HOST replaces the default host before the flags are read, so a --host
// flag still wins over it.
Options parse(int argc, char** argv) {
  Options o;
  if (const char* host = std::getenv("QUENVEX_API_HOST"); host && *host) o.host = host;
  // Flags are read in flag-value pairs, and a trailing flag with no value is never read. That case
  // leaves argc even (for example "--node" alone gives argc 2), which the check after the loop
  // rejects.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--node") o.node.address = value;
    else if (flag == "--key") o.node.key_hex = value;
    else if (flag == "--user") o.node.user_hex = value;
    else if (flag == "--origin-port") o.origin_port = static_cast<std::uint16_t>(std::stoi(value));
    else if (flag == "--ca") o.ca_file = value;
    else if (flag == "--host") o.host = value;
    else if (flag == "--samples") o.samples = std::stoi(value);
    else if (flag == "--only") o.only = value;
    else usage();
  }
  // Every required value must be present and samples must be at least 1, so each summary later
  // gets a non-empty vector.
  if (argc % 2 == 0 || o.node.address.empty() || o.node.key_hex.empty() || o.node.user_hex.empty() ||
      o.origin_port == 0 || o.ca_file.empty() || o.samples < 1)
    usage();
  return o;
}

// The timing covers everything inside the lambda, including any construction and teardown there. A
// non-200 status throws, ending the whole run at the first bad answer.
double timed_ms(const std::function<int()>& request) {
  const auto start = std::chrono::steady_clock::now();
  const int status = request();
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != 200) throw std::runtime_error("status " + std::to_string(status));
  return ms;
}

struct Summary {
  double median, min, max;
};

// Takes a copy, so sorting leaves the caller's per-round order intact for ratios. An even count
// averages the two middle values: {4,1,3,2} sorts to {1,2,3,4}, giving median (2+3)/2 = 2.5.
Summary summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

std::string text(const Summary& s) {
  char buf[64];
  // The median is padded to width 7 so the columns line up from row to row.
  std::snprintf(buf, sizeof buf, "%7.2f [%.2f..%.2f]", s.median, s.min, s.max);
  return buf;
}

// Pairs values by index, so a[i] and b[i] must come from the same round, and b must be at least as
// long as a.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

using Stage = std::pair<const char*, double bench::Stages::*>;
// Member pointers let one loop print every Stages field, and this list's order is the order of the
// report's rows.
const std::vector<Stage> kStages = {
    {"context", &bench::Stages::context_ms},       {"DNS (resolve_host)", &bench::Stages::dns_ms},
    {"tunnel (open_tunnel)", &bench::Stages::tunnel_ms}, {"TLS config", &bench::Stages::tls_config_ms},
    {"TLS handshake", &bench::Stages::tls_ms},      {"request/answer", &bench::Stages::request_ms},
    {"teardown", &bench::Stages::teardown_ms},      {"total", &bench::Stages::total_ms},
};

void print_stages(const char* carrier, const std::vector<bench::Stages>& runs) {
  std::printf("  %s carrier\n", carrier);
  for (const auto& [name, field] : kStages) {
    std::vector<double> v;
    for (const auto& s : runs) v.push_back(s.*field);
    std::printf("    %-22s %s\n", name, text(summary(v)).c_str());
  }
  // Each round's DNS-again time is subtracted before summarising, so the second row is the median
  // of the differences, not the difference of the medians.
  std::vector<double> alone, setup;
  for (const auto& s : runs) {
    alone.push_back(s.dns_open_connection_ms);
    setup.push_back(s.dns_ms - s.dns_open_connection_ms);
  }
  std::printf("    DNS again, empty cache, after the request %s\n", text(summary(alone)).c_str());
  std::printf("    DNS minus DNS again                       %s\n", text(summary(setup)).c_str());
}

void print_direct_stages(const std::vector<bench::DirectStages>& runs) {
  const std::vector<std::pair<const char*, double bench::DirectStages::*>> stages = {
      {"TCP connect", &bench::DirectStages::connect_ms},
      {"TLS handshake", &bench::DirectStages::handshake_ms},
      {"request/answer", &bench::DirectStages::request_ms}};
  std::printf("  direct (for comparison)\n");
  for (const auto& [name, field] : stages) {
    std::vector<double> v;
    for (const auto& s : runs) v.push_back(s.*field);
    std::printf("    %-22s %s\n", name, text(summary(v)).c_str());
  }
}

// One line per request. context_ms is not among the printed fields.
void print_stage_line(const bench::Stages& s) {
  std::printf("stages dns=%.2f tunnel=%.2f tls_config=%.2f tls=%.2f request=%.2f teardown=%.2f total=%.2f "
              "dns_again=%.2f\n",
              s.dns_ms, s.tunnel_ms, s.tls_config_ms, s.tls_ms, s.request_ms, s.teardown_ms, s.total_ms,
              s.dns_open_connection_ms);
}

// Each request's milliseconds (or stages) on a line, with the warnings the core logged
// during it.
int run_only(const Options& o, const bench::DirectHttps& direct) {
  // The capture gathers the core's log records. They are printed and cleared after each sample, so
  // each block lists only that request's warnings and errors.
  quenvex::log::Capture log;
  for (int i = 0; i < o.samples; ++i) {
    // For "stages-quic", c_str() + 7 skips the seven characters of "stages-" and passes "quic" as
    // the carrier.
    double ms = 0;
    if (o.only == "direct") ms = timed_ms([&] { return direct.get(kPath); });
    else if (o.only == "http2" || o.only == "quic")
      ms = timed_ms([&] { return bench::cold_c_interface_get(o.node, o.only.c_str(), kPath); });
    else if (o.only == "stages-http2" || o.only == "stages-quic")
      print_stage_line(bench::cold_request_stages(o.node, o.only.c_str() + 7, kPath));
    else usage();
    // The stages kinds leave ms at 0 and have already printed their own line, so this line is
    // skipped for them.
    if (ms > 0) std::printf("%s ms=%.2f\n", o.only.c_str(), ms);
    for (const auto& r : log.records())
      if (r.level == quenvex::log::Level::Warn || r.level == quenvex::log::Level::Error)
        std::printf("  logged: %s: %s\n", r.category.c_str(), r.message.c_str());
    log.clear();
  }
  return 0;
}

// Each round runs all six requests back to back, so a drift in machine speed reaches every kind
// alike. Round -1 runs in full but is not recorded.
int run_all(const Options& o, const bench::DirectHttps& direct) {
  std::vector<double> plain, plain_fresh_trust, h2, quic;
  std::vector<bench::DirectStages> plain_stages;
  std::vector<bench::Stages> h2_stages, quic_stages;
  // One warm-up of each kind: process-wide first-use costs (libraries'
  // lazy setup, page faults) are not a request's.
  for (int i = -1; i < o.samples; ++i) {
    bench::DirectStages ds;
    const double d = timed_ms([&] { return direct.get(kPath, &ds); });
    // A new DirectHttps for every request reloads the system store and CA file, pricing the trust
    // setup that the shared instance pays only once.
    const double f = timed_ms([&] {
      const bench::DirectHttps once(o.ca_file, o.host, o.origin_port);
      return once.get(kPath);
    });
    const double a = timed_ms([&] { return bench::cold_c_interface_get(o.node, "http2", kPath); });
    const double b = timed_ms([&] { return bench::cold_c_interface_get(o.node, "quic", kPath); });
    auto sa = bench::cold_request_stages(o.node, "http2", kPath);
    auto sb = bench::cold_request_stages(o.node, "quic", kPath);
    // The warm-up round's results are dropped here, after all six requests of that round have run.
    if (i < 0) continue;
    plain.push_back(d);
    plain_stages.push_back(ds);
    plain_fresh_trust.push_back(f);
    h2.push_back(a);
    quic.push_back(b);
    h2_stages.push_back(sa);
    quic_stages.push_back(sb);
  }
  // The ratio of the medians and the median of the per-round ratios can differ, so both are
  // printed.
  const auto p = summary(plain), a = summary(h2), b = summary(quic);
  std::printf("Cold API request GET %s to nginx (%s), ms: median [min..max] of %d, after one warm-up\n", kPath,
              o.host.c_str(), o.samples);
  std::printf("  direct, in-process GnuTLS (TCP connect, TLS handshake, one\n"
              "    HTTP/1.1 GET with Connection: close)            %s\n", text(p).c_str());
  std::printf("  direct, the same with the trust store loaded for\n"
              "    each request (the core keeps its configuration) %s\n", text(summary(plain_fresh_trust)).c_str());
  std::printf("  C interface, HTTP/2 carrier (new context, request,\n"
              "    envelope freed, context freed)                  %s\n", text(a).c_str());
  std::printf("  C interface, QUIC carrier (the same)                %s\n", text(b).c_str());
  std::printf("Ratio to direct (target at most 3): ratio of medians, and median [min..max] of the\n"
              "sample-by-sample ratios\n");
  // For example, an HTTP/2 median of 6.0 ms against a direct median of 2.0 ms prints 3.00 as the
  // first figure.
  std::printf("  HTTP/2 carrier  %.2f   %s\n", a.median / p.median, text(summary(ratios(h2, plain))).c_str());
  std::printf("  QUIC carrier    %.2f   %s\n", b.median / p.median, text(summary(ratios(quic, plain))).c_str());
  std::printf("Stages of the tunnelled request (the core's pieces in its HTTP API client's order,\n"
              "a fresh context and runtime each time), ms: median [min..max]\n");
  print_direct_stages(plain_stages);
  print_stages("HTTP/2", h2_stages);
  print_stages("QUIC", quic_stages);
  std::printf("DNS again: the same lookup with an empty cache after the request, not part of it. Over\n"
              "HTTP/2 the carrier connection is pooled by then, so DNS minus DNS again is that\n"
              "connection's setup (TCP, TLS, HTTP/2 to the node); QUIC builds a connection per tunnel.\n");
  return 0;
}

}  // namespace

// The shared DirectHttps is built before dispatch, so its trust loading falls outside every timed
// direct.get. Any std::exception, including one from std::stoi on a bad number, is printed and
// exits with 1.
int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    const bench::DirectHttps direct(o.ca_file, o.host, o.origin_port);
    return o.only.empty() ? run_all(o, direct) : run_only(o, direct);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenvex-bench-api-request: %s\n", e.what());
    return 1;
  }
}
