// The C interface as a host uses it: contexts, carriers, result codes and
// envelopes, end to end through the test node to unbound and nginx (ctest
// fixtures "unbound", "api_origin", "test_pki") and to the in-process
// framed-QUIC origin. The node runs on a thread of its own because every
// request blocks the calling thread on a runtime of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/ip/tcp.hpp>

#include "dns_test_support.h"
#include "ffi/context.h"
#include "ffi/requests.h"
#include "fixture_ports.h"
#include "log/log.h"
#include "origin/quic_origin.h"
#include "quenvex/quenvex.h"
#include "testing/build_path.h"
#include "testing/test_run.h"

namespace quenvex::ffi {
namespace {

using test::loopback;
using test::port_from;

// The API host that the contexts name. relay_config sends it on port kApiPort to nginx, and
// SetUpTestSuite puts it in the environment.
const std::string kApiHost = "api.quenvex.test";
// Test PKI directory: ca.pem is given as the extra CA, and origin.pem and origin.key serve the
// QUIC origin.
const std::string kPki = quenvex_test::build_path(QUENVEX_TEST_PKI_DIR);
// A user of 32 hex digits. CreationRefusesBadArguments shows that the same string cut to 31 digits
// is refused.
const char* const kUser = "0123456789abcdef0123456789abcdef";
constexpr std::uint16_t kApiPort = 443;

// Resolvers to unbound, the API host to nginx, plus `more`.
testbed::RelayConfig relay_config(test::Remap more = {}) {
  // Reads unbound's port from its run file and points the resolvers at that loopback port.
  auto remap = test::resolvers_to(loopback(port_from(quenvex_test::run_file(quenvex_test::build_path(QUENVEX_UNBOUND_PORT_FILE)))));
  // The API host on 443 goes to nginx, whose port is read the same way.
  remap[{kApiHost, kApiPort}] = loopback(port_from(quenvex_test::run_file(quenvex_test::build_path(QUENVEX_NGINX_PORT_FILE))));
  // Entries of `more` are applied last, so they replace a default for the same target. The QUIC
  // tests use this to send the API host to the in-process origin instead of nginx.
  for (auto& [target, to] : more) remap[target] = to;
  return {.remap = std::move(remap)};
}

// The test node, served by a thread of its own.
struct NodeThread {
  // Members are built in declaration order (io, work, node, thread), so the io_context and its
  // work guard exist before the node is built on it and before the thread calls run(). The guard
  // keeps run() from returning while the node is idle between requests.
  explicit NodeThread(testbed::RelayConfig relay)
      : node(io, std::move(relay)), thread([this] { io.run(); }) {}
  // Dropping the guard and stopping io makes run() return even with handlers pending. The join
  // comes first so the thread is done before node and io are destroyed in reverse declaration
  // order.
  ~NodeThread() {
    work.reset();
    io.stop();
    thread.join();
  }
  // The groups JSON names this node's server address and is what the tests hand to context
  // creation.
  std::string groups_json() const { return test::groups_json({node.server_addr()}); }
  std::size_t quic_connections() const { return node.quic->record().handshakes; }
  std::size_t tcp_connections() const { return node.tcp->node->accepted(); }
  std::size_t relay_requests() const { return node.relay->record().requests.size(); }
  // Counts relay requests whose target port matches, so 53 counts DNS tunnels and kApiPort counts
  // tunnels to the API host.
  std::size_t tunnels_to(std::uint16_t port) const {
    std::size_t n = 0;
    for (const auto& r : node.relay->record().requests) n += r.port == port;
    return n;
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  test::BothCarriersNode node;
  std::thread thread;
};

// Settings for make_context, which takes them directly instead of from the environment: an API
// host plus the test CA.
settings::CoreSettings test_settings(std::string api_host = kApiHost) {
  return {.api_host = std::move(api_host), .extra_ca_file = kPki + "/ca.pem"};
}

// Lets ContextPtr hand a context back through the C free function when it leaves scope.
struct ContextDeleter {
  void operator()(quenvex_context* c) const { quenvex_context_free(c); }
};
using ContextPtr = std::unique_ptr<quenvex_context, ContextDeleter>;

// What a request function gave back: its code and, on success, the envelope.
struct Envelope {
  // Result code of the C call. The bytes stay empty unless it is QUENVEX_OK.
  std::int32_t code = 0;
  Bytes bytes;
  // The first two envelope bytes are the status, big-endian. For example, 0x01 0x94 gives 404 and
  // 0x00 0xCC gives 204. Fewer than two bytes reads as status 0.
  std::uint16_t status() const {
    return bytes.size() < 2 ? 0 : static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
  }
  // Everything after the two status bytes is the body, so {0x00, 0xCC} is status 204 with an empty
  // body.
  std::string body() const { return bytes.size() < 2 ? "" : std::string(bytes.begin() + 2, bytes.end()); }
};

// Runs `call` with sentinel out values; a failure must leave them alone.
template <typename Call>
Envelope call_with_out(Call call) {
  // The out pointer starts at a local sentinel and the length at 12345, so a failing call that
  // wrote either out parameter shows up in the EXPECTs below.
  std::uint8_t sentinel = 0;
  std::uint8_t* out = &sentinel;
  std::size_t out_len = 12345;
  Envelope e{.code = call(&out, &out_len)};
  if (e.code == QUENVEX_OK) {
    // On success, the bytes are copied and then returned through quenvex_api_bytes_free with their
    // length, since the library allocated them.
    e.bytes.assign(out, out + out_len);
    quenvex_api_bytes_free(out, out_len);
  } else {
    EXPECT_EQ(out, &sentinel) << "code " << e.code;
    EXPECT_EQ(out_len, 12345u) << "code " << e.code;
  }
  return e;
}

// An empty body goes out as its data pointer with length 0. A null `headers` means no extra header
// lines, and force_quic crosses the C boundary as 1 or 0.
Envelope http(const quenvex_context* c, const char* method, const char* path, std::string body = "",
              const char* headers = nullptr, bool force_quic = false) {
  return call_with_out([&](std::uint8_t** out, std::size_t* len) {
    return quenvex_http_context_request_envelope(c, method, path,
                                                 reinterpret_cast<const std::uint8_t*>(body.data()),
                                                 body.size(), headers, force_quic ? 1 : 0, out, len);
  });
}

// The framed QUIC request takes only a path and a body: no method and no headers.
Envelope quic(const quenvex_context* c, const char* path, std::string body = "") {
  return call_with_out([&](std::uint8_t** out, std::size_t* len) {
    return quenvex_quic_context_request_envelope(c, path, reinterpret_cast<const std::uint8_t*>(body.data()),
                                                 body.size(), out, len);
  });
}

// Steps a manual clock whenever the runtime has been quiet for a moment, so
// the 45 s limit costs no real time; but only once `waiting()` holds, so a
// peer on another thread that is merely slow (under a sanitizer) never meets
// a shorter limit of the way there.
RunLoop stepping(runtime::ManualClock& clock, std::function<bool()> waiting) {
  // The returned loop drives the request's own io_context until done() holds. Each pass runs at
  // most one handler for up to 20 ms. The clock is stepped only after a quiet pass while waiting()
  // holds. A false return from advance_to_next ends the loop without done().
  return [&clock, waiting = std::move(waiting)](asio::io_context& io, const std::function<bool()>& done) {
    // A guard against a hang (a peer that never answers), not a measured time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the request did not end within 120 s";
        return;
      }
      // Any handler that ran, or a caller not yet waiting, means another pass with the clock
      // untouched.
      if (io.run_one_for(std::chrono::milliseconds(20)) > 0 || !waiting()) continue;
      if (!clock.advance_to_next()) return;
    }
  };
}

// Keeps only the messages of the ffi category, in capture order, so tests can compare exact
// sequences.
std::vector<std::string> ffi_lines(const log::Capture& logs) {
  std::vector<std::string> out;
  for (const auto& r : logs.records())
    if (r.category == log::category::kFfi) out.push_back(r.message);
  return out;
}

class Ffi : public ::testing::Test {
 protected:
  // Contexts from quenvex_context_new_with_server_groups take no settings argument.
  // CreationRefusesBadArguments expects their api_host to equal kApiHost, set here for the whole
  // suite.
  static void SetUpTestSuite() {
    ::setenv("QUENVEX_API_HOST", kApiHost.c_str(), 1);
    ::setenv("QUENVEX_EXTRA_CA_FILE", (kPki + "/ca.pem").c_str(), 1);
  }
  // The captured log is printed only for a failed test, to keep passing runs quiet.
  void TearDown() override {
    if (HasFailure())
      for (const auto& m : logs.messages()) std::cerr << m << "\n";
  }
  log::Capture logs;
};

// Must stay the first test of this program: the logger is installed once
// per process, by the first context creation whatever its arguments.
TEST_F(Ffi, FirstCreationInstallsTheLoggerEvenWithNullArguments) {
  // Fails if any earlier test in this process already created a context.
  ASSERT_FALSE(log::system_log_installed());
  // Creation refuses the null arguments, yet the logger is still installed.
  EXPECT_EQ(quenvex_context_new_with_server_groups(nullptr, nullptr), nullptr);
  EXPECT_TRUE(log::system_log_installed());
}

TEST_F(Ffi, CreationRefusesBadArguments) {
  NodeThread world(relay_config());
  const std::string json = world.groups_json();
  // Two bytes that can never begin valid UTF-8.
  const std::string bad_utf8 = "\xff\xfe";
  struct Case {
    const char* name;
    const char* json;
    const char* user;
  } cases[] = {
      {"NULL JSON", nullptr, kUser},
      {"NULL user", json.c_str(), nullptr},
      {"JSON not UTF-8", bad_utf8.c_str(), kUser},
      {"user not UTF-8", json.c_str(), bad_utf8.c_str()},
      {"JSON refused", "{\"not\":\"groups\"}", kUser},
      {"user of 31 digits", json.c_str(), "0123456789abcdef0123456789abcde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quenvex_context_new_with_server_groups(c.json, c.user), nullptr);
  }
  // A valid pair gives a context that starts on the HTTP/2 carrier, with the API host from the
  // environment.
  ContextPtr ok(quenvex_context_new_with_server_groups(json.c_str(), kUser));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->carrier.kind, client::CarrierKind::Http2);
  EXPECT_EQ(ok->settings.api_host, kApiHost);
  // The free functions accept null or a zero length without touching memory.
  quenvex_context_free(nullptr);
  quenvex_api_bytes_free(nullptr, 5);
  quenvex_api_bytes_free(reinterpret_cast<std::uint8_t*>(1), 0);  // length 0: never touched
  // None of the refused creations or frees left a log record.
  EXPECT_TRUE(logs.records().empty());
}

// Only "quic" in any letter case selects QUIC. A trailing space, an empty string, null or invalid
// UTF-8 all fall back to HTTP/2, and every one still returns OK.
TEST_F(Ffi, CarrierNames) {
  NodeThread world(relay_config());
  ContextPtr c(quenvex_context_new_with_server_groups(world.groups_json().c_str(), kUser));
  ASSERT_NE(c, nullptr);
  struct Case {
    const char* name;
    client::CarrierKind kind;
  } cases[] = {
      {"QUIC", client::CarrierKind::QuicAnyPort}, {"Quic", client::CarrierKind::QuicAnyPort},
      {"quic", client::CarrierKind::QuicAnyPort}, {"quic ", client::CarrierKind::Http2},
      {"", client::CarrierKind::Http2},           {"http2", client::CarrierKind::Http2},
      {nullptr, client::CarrierKind::Http2},      {"qu\xffic", client::CarrierKind::Http2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name ? k.name : "NULL");
    EXPECT_EQ(quenvex_context_set_vless_carrier(c.get(), k.name), QUENVEX_OK);
    EXPECT_EQ(c->carrier.kind, k.kind);
    // The preface flag follows the kind: it is set for QUIC and cleared for HTTP/2.
    EXPECT_EQ(c->carrier.send_preface, k.kind == client::CarrierKind::QuicAnyPort);
  }
  // A null context is the only failing call here.
  EXPECT_EQ(quenvex_context_set_vless_carrier(nullptr, "quic"), QUENVEX_ERR_NULL_POINTER);
}

TEST_F(Ffi, ArgumentCodesComeBeforeAnyWork) {
  NodeThread world(relay_config());
  ContextPtr c(quenvex_context_new_with_server_groups(world.groups_json().c_str(), kUser));
  ASSERT_NE(c, nullptr);
  const char* bad = "/\xc3";  // a cut two-byte sequence
  // A typed null, so the body cases pass a null pointer with a non-zero length.
  const std::uint8_t* no_body = nullptr;
  struct Case {
    const char* name;
    std::function<std::int32_t(std::uint8_t**, std::size_t*)> call;
    std::int32_t code;
  } cases[] = {
      {"NULL context (NULL method too)",
       [&](auto o, auto l) {
         return quenvex_http_context_request_envelope(nullptr, nullptr, "/", nullptr, 0, nullptr, 0, o, l);
       },
       QUENVEX_ERR_NULL_POINTER},
      {"NULL out pointer",
       [&](auto, auto l) {
         return quenvex_http_context_request_envelope(c.get(), "GET", "/", nullptr, 0, nullptr, 0, nullptr,
                                                      l);
       },
       QUENVEX_ERR_NULL_POINTER},
      {"NULL out length",
       [&](auto o, auto) {
         return quenvex_http_context_request_envelope(c.get(), "GET", "/", nullptr, 0, nullptr, 0, o,
                                                      nullptr);
       },
       QUENVEX_ERR_NULL_POINTER},
      {"QUIC: NULL context",
       [&](auto o, auto l) {
         return quenvex_quic_context_request_envelope(nullptr, nullptr, nullptr, 0, o, l);
       },
       QUENVEX_ERR_NULL_POINTER},
      {"QUIC: NULL out length",
       [&](auto o, auto) {
         return quenvex_quic_context_request_envelope(c.get(), "/", nullptr, 0, o, nullptr);
       },
       QUENVEX_ERR_NULL_POINTER},
      {"NULL method",
       [&](auto o, auto l) {
         return quenvex_http_context_request_envelope(c.get(), nullptr, "/", nullptr, 0, nullptr, 0, o, l);
       },
       QUENVEX_ERR_INVALID_ARGUMENT},
      {"method not UTF-8",
       [&](auto o, auto l) {
         return quenvex_http_context_request_envelope(c.get(), "G\xffT", "/", nullptr, 0, nullptr, 0, o, l);
       },
       QUENVEX_ERR_INVALID_ARGUMENT},
      {"NULL path",
       [&](auto o, auto l) {
         return quenvex_http_context_request_envelope(c.get(), "GET", nullptr, nullptr, 0, nullptr, 0, o, l);
       },
       QUENVEX_ERR_INVALID_ARGUMENT},
      {"path not UTF-8",
       [&](auto o, auto l) {
         return quenvex_http_context_request_envelope(c.get(), "GET", bad, nullptr, 0, nullptr, 0, o, l);
       },
       QUENVEX_ERR_INVALID_ARGUMENT},
      {"NULL body with a length",
       [&](auto o, auto l) {
         return quenvex_http_context_request_envelope(c.get(), "POST", "/", no_body, 1, nullptr, 0, o, l);
       },
       QUENVEX_ERR_INVALID_ARGUMENT},
      {"QUIC: path not UTF-8",
       [&](auto o, auto l) { return quenvex_quic_context_request_envelope(c.get(), bad, nullptr, 0, o, l); },
       QUENVEX_ERR_INVALID_ARGUMENT},
      {"QUIC: NULL body with a length",
       [&](auto o, auto l) { return quenvex_quic_context_request_envelope(c.get(), "/", no_body, 3, o, l); },
       QUENVEX_ERR_INVALID_ARGUMENT},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(call_with_out(k.call).code, k.code);
  }
  // No case reached the node, so every code was returned before any tunnel was asked for.
  EXPECT_EQ(world.relay_requests(), 0u);
}

// The host's road: one context, a request, the envelope, over each carrier.
TEST_F(Ffi, RequestsOverEachCarrierAnswerWithTheEnvelope) {
  // A new node per carrier, so its connection counters start at zero.
  for (const char* carrier : {"http2", "QUIC"}) {
    SCOPED_TRACE(carrier);
    NodeThread world(relay_config());
    ContextPtr c(quenvex_context_new_with_server_groups(world.groups_json().c_str(), kUser));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(quenvex_context_set_vless_carrier(c.get(), carrier), QUENVEX_OK);

    auto ok = http(c.get(), "GET", "/status/200");
    EXPECT_EQ(ok.code, QUENVEX_OK);
    EXPECT_EQ(ok.status(), 200);
    EXPECT_EQ(ok.body(), R"({"ok":true})");
    auto empty = http(c.get(), "GET", "/status/204");
    // A 204 envelope is just the two status bytes: 0x00 0xCC = 204, with no body.
    EXPECT_EQ(empty.bytes, (Bytes{0x00, 0xCC}));
    auto error_status = http(c.get(), "GET", "/status/404");
    EXPECT_EQ(error_status.code, QUENVEX_OK);  // any status is an answer
    EXPECT_EQ(error_status.status(), 404);

    const bool quic_carrier = std::string(carrier) == "QUIC";
    // Only the chosen carrier opened connections: QUIC handshakes for "QUIC", TCP accepts for
    // "http2".
    EXPECT_EQ(world.quic_connections() > 0, quic_carrier);
    EXPECT_EQ(world.tcp_connections() > 0, !quic_carrier);
    // Nothing of a request stays pooled once its call returned, so the
    // second and third requests never touched the first one's runtime.
    EXPECT_EQ(c->selector->pool()->with_lists([](auto& lists) {
      std::size_t n = 0;
      for (auto& [key, list] : lists) n += list.size();
      return n;
    }),
              0u);
  }
  EXPECT_TRUE(ffi_lines(logs).empty()) << "an HTTP success logs nothing";
}

TEST_F(Ffi, BodyHeadersAndForcedQuic) {
  NodeThread world(relay_config());
  ContextPtr c(quenvex_context_new_with_server_groups(world.groups_json().c_str(), kUser));
  ASSERT_NE(c, nullptr);

  // Header lines that are not UTF-8 count as none; the request still goes.
  auto echo = http(c.get(), "POST", "/echo", "{}", "X-Trace: \xff");
  EXPECT_EQ(echo.code, QUENVEX_OK);
  // The echo body holds the request line, then header names in lower case as name=value lines.
  EXPECT_NE(echo.body().find("POST /echo HTTP/1.1\n"), std::string::npos) << echo.body();
  EXPECT_NE(echo.body().find("content-length=2\n"), std::string::npos) << echo.body();
  // "x-trace=" with nothing after it shows that the invalid header value did not arrive.
  EXPECT_NE(echo.body().find("x-trace=\n"), std::string::npos) << echo.body();
  auto traced = http(c.get(), "GET", "/echo", "", "X-Trace: abc-123");
  EXPECT_NE(traced.body().find("x-trace=abc-123\n"), std::string::npos) << traced.body();
  // Without the force flag, nothing used QUIC on the default HTTP/2 carrier.
  EXPECT_EQ(world.quic_connections(), 0u);

  // Forced QUIC: the API tunnel takes the QUIC carrier, DNS stays on HTTP/2.
  const auto tcp_before = world.tcp_connections();
  const auto dns_before = world.tunnels_to(53);
  auto forced = http(c.get(), "GET", "/status/200", "", nullptr, true);
  EXPECT_EQ(forced.status(), 200);
  // The forced request made exactly one QUIC handshake.
  EXPECT_EQ(world.quic_connections(), 1u);
  EXPECT_GT(world.tunnels_to(53), dns_before);
  EXPECT_GT(world.tcp_connections(), tcp_before) << "the DNS tunnels went over HTTP/2";
}

TEST_F(Ffi, FailedRequestGivesItsCodeAndLogLine) {
  NodeThread world(relay_config());
  ContextPtr c(quenvex_context_new_with_server_groups(world.groups_json().c_str(), kUser));
  ASSERT_NE(c, nullptr);
  // Changed after creation, so the next request resolves a name that unbound has no records for.
  c->settings.api_host = "nowhere.quenvex.test";
  EXPECT_EQ(http(c.get(), "GET", "/status/200").code, QUENVEX_ERR_REQUEST_FAILED);
  // The single log line chains each failure cause behind the previous one.
  EXPECT_EQ(ffi_lines(logs),
            std::vector<std::string>{"HTTP API request failed: api connect error: DNS lookup failed for "
                                     "nowhere.quenvex.test:443: no DNS records: nowhere.quenvex.test:443"});
  // The request failed before any tunnel to the API port was opened.
  EXPECT_EQ(world.tunnels_to(kApiPort), 0u);
}

// An origin that takes the connection and never speaks: the request ends at
// 45 s of the context's clock.
TEST_F(Ffi, StalledOriginTimesOutAtTheLimit) {
  // This io_context is never run, so no accept is ever handled. The acceptor still listens on an
  // ephemeral port, so connections to it complete but are never read.
  asio::io_context listener_io;
  asio::ip::tcp::acceptor silent(listener_io, {asio::ip::make_address("127.0.0.1"), 0});  // never accepts
  test::Remap to_silent = {{{"127.0.0.1", kApiPort}, loopback(silent.local_endpoint().port())}};
  NodeThread world(relay_config(to_silent));
  test::FakeEnv fake;
  fake.clock->set_wall(
      std::chrono::system_clock::now());  // the node checks time-based tokens on its own clock
  auto c = make_context(world.groups_json(), kUser, test_settings("127.0.0.1"), fake.env());
  ASSERT_NE(c, nullptr);
  // The clock moves once the tunnel to the silent origin is open: from then
  // on nothing but the origin's silence is awaited.
  const std::string kTunnelToOriginOpen = "[client] VLESS tunnel open for 127.0.0.1:443";
  const auto start = fake.clock->now();
  std::uint8_t* out = nullptr;
  // Sentinel out values: the timeout must leave the pointer null and the length 7.
  std::size_t len = 7;
  EXPECT_EQ(http_request_envelope(c.get(), {.method = "GET", .path = "/slow"}, &out, &len,
                                  stepping(*fake.clock, [&] { return logs.contains(kTunnelToOriginOpen); })),
            QUENVEX_ERR_TIMED_OUT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 7u);
  // Exactly 45 s passed on the manual clock, which stepping advanced without real waiting.
  EXPECT_EQ(fake.clock->now() - start, std::chrono::seconds(45));
  EXPECT_EQ(ffi_lines(logs),
            std::vector<std::string>{"[ffi] HTTP API request timed out after 45s: method=GET path=/slow"});
}

class FfiQuic : public Ffi {
 protected:
  // The origin serves the test PKI's certificate, which the contexts trust through the extra CA. A
  // false return from start() is what the test expects.
  std::unique_ptr<testbed::QuicOrigin> start_origin(testbed::QuicOriginFault fault) {
    auto origin = std::make_unique<testbed::QuicOrigin>(testbed::QuicOriginConfig{
        .certificate_file = kPki + "/origin.pem", .key_file = kPki + "/origin.key", .fault = fault});
    EXPECT_FALSE(origin->start());
    return origin;
  }
};

// Over the HTTP/2 carrier, whose UDP tunnels keep datagram boundaries.
TEST_F(FfiQuic, FramedRequestThroughTheOrigin) {
  auto origin = start_origin(testbed::QuicOriginFault::None);
  // The API host on 443 is sent to the origin's endpoint instead of nginx.
  NodeThread world(relay_config({{{kApiHost, kApiPort}, origin->endpoint()}}));
  ContextPtr c(quenvex_context_new_with_server_groups(world.groups_json().c_str(), kUser));
  ASSERT_NE(c, nullptr);
  auto reply = quic(c.get(), "/v1/echo", "{\"a\":1}");
  EXPECT_EQ(reply.code, QUENVEX_OK);
  EXPECT_EQ(reply.status(), 200);
  // The origin echoes the path, a newline, then the body: 8 + 1 + 7 = 16 bytes, matching
  // body_len=16 in the ok line, while the request's body_len=7 is {"a":1}.
  EXPECT_EQ(reply.body(), "/v1/echo\n{\"a\":1}");
  EXPECT_EQ(ffi_lines(logs), (std::vector<std::string>{
                                 "[ffi] quic_context_request start: path=/v1/echo body_len=7",
                                 "[ffi] quic_context_request ok: path=/v1/echo status=200 body_len=16"}));
  // Every ffi record of a successful QUIC request is logged at Info level.
  for (const auto& r : logs.records()) {
    if (r.category == log::category::kFfi) {
      EXPECT_EQ(r.level, log::Level::Info);
    }
  }
}

TEST_F(FfiQuic, BadFrameFailsWithItsLogLine) {
  // The ShortFrame fault makes the origin answer with a frame the client rejects as too short.
  auto origin = start_origin(testbed::QuicOriginFault::ShortFrame);
  NodeThread world(relay_config({{{kApiHost, kApiPort}, origin->endpoint()}}));
  ContextPtr c(quenvex_context_new_with_server_groups(world.groups_json().c_str(), kUser));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(quic(c.get(), "/x", "y").code, QUENVEX_ERR_REQUEST_FAILED);
  const auto lines = ffi_lines(logs);
  // The start line comes first, then the failed line carrying the error.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "[ffi] quic_context_request failed: path=/x error=api protocol error: response too short");
}

}  // namespace
}  // namespace quenvex::ffi
