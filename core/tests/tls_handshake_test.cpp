// The decoy handshake: the ClientHello's exact form, the tagged random, a
// full exchange against the test node over loopback, every failure text
// (one table), and the deadline against a node that never answers.
#include <gtest/gtest.h>

#include <functional>

#include "node/tcp_node.h"
#include "tls_test_support.h"
#include "transport/connection/tcp_connection.h"
#include "transport/peer_constants.h"
#include "transport/tls/client_hello.h"

namespace quenvex::transport::tls {
namespace {

using namespace std::chrono_literals;
using test::DecoyKat;
using test::KatEnv;
using test::MemoryWire;
using testbed::NodeFault;

// --- ClientHello ---------------------------------------------------------------

Bytes hello_payload(const TlsConfig& config, const runtime::Environment& env) {
  // Builds and serializes only the handshake body; callers that compare against captured wire
  // bytes wrap it in a record header with test::record themselves.
  auto hello = build_client_hello(config, env);
  EXPECT_TRUE(hello) << hello.error().display();
  return serialize_client_hello(*hello);
}

// In decoy mode the configured server name is ignored, so every name, the empty one included, must
// give exactly the first record of the known-answer ClientHello capture.
TEST(DecoyClientHello, DecoyModeAlwaysNamesTheBuiltInHost) {
  const DecoyKat kat;
  const Bytes expected = test::split_records(kat.bytes("client_hello_record")).at(0);
  for (const char* sni : {"cdn.example.net", "", "another.example"}) {
    SCOPED_TRACE(::testing::Message() << "server_name=" << sni);
    // Each name gets a fresh environment fed the same nonce, so the three hellos can differ only
    // by the configured name, and the expected bytes stay the same.
    KatEnv env(kat);
    env.random->push(kat.bytes("nonce"));
    const Bytes payload = hello_payload(test::tunnel_config(kat.bytes("signing_key"), sni), env.env());
    EXPECT_EQ(to_hex(test::record(kContentHandshake, payload)), to_hex(expected));
  }
}

// The three pushed draws are consumed in the order suites, extension, groups; this order is what
// the offsets checked below rely on.
TEST(DecoyClientHello, GreaseTakesThreeIndependentDraws) {
  test::FakeEnv f;
  f.random->push(0x1);         // suites: 0x1A1A
  f.random->push(0x12345672);  // extension: low bits 2 -> 0x2A2A
  f.random->push(0xF);         // groups: 0xFAFA
  auto config = test::tunnel_config(Bytes(32, 7));
  config.grease = true;
  // The payload starts at the version field: 2 bytes of version, 32 of random and 1 for the empty
  // session id length put the suites' length at offset 35, which must read 0x0010 and be followed
  // by the GREASE suite.
  const Bytes p = hello_payload(config, f.env());
  // version, random, empty session id, then suites.
  EXPECT_EQ(to_hex(ByteView(p).subspan(35, 4)), "00101a1a");
  // The extension block starts with the GREASE type and empty data.
  const std::size_t ext = 35 + 2 + 16 + 2 + 2;
  // ext is 35 plus the 2-byte suites length, the 16 suite bytes that length announces, 2 bytes of
  // compression methods and the 2-byte total extension length, giving 57; the first extension
  // there must be the GREASE type with zero-length data.
  EXPECT_EQ(to_hex(ByteView(p).subspan(ext, 4)), "2a2a0000");
  const std::string hex = to_hex(p);
  // The groups extension can sit anywhere in the block, so the test searches the hex for it; its
  // list must open with 0xFAFA from the third draw.
  EXPECT_NE(hex.find("000a000a0008fafa001d00170018"), std::string::npos);
}

// With decoy off, the configured name must appear in server_name form, and the built-in decoy host
// must appear nowhere.
TEST(DecoyClientHello, WithoutDecoyTheConfiguredNameTravels) {
  test::FakeEnv f;
  auto config = test::tunnel_config(Bytes(32, 7), "own.example");
  config.decoy = false;
  const std::string hex = to_hex(hello_payload(config, f.env()));
  // The prefix holds the length fields: 0x000e is 14, the list length, which is 1 type byte + 2
  // length bytes + 11; 0x00 is the host_name type; 0x000b is 11, the length of "own.example".
  EXPECT_NE(hex.find(to_hex(as_bytes("\x00\x0e\x00\x00\x0b"
                                     "own.example"))),
            std::string::npos);
  EXPECT_EQ(hex.find(to_hex(as_bytes(kDefaultDecoySni))), std::string::npos);
}

// A tagged random must pass for the right key, fail for any other key, and stop passing once the
// clock moves past the tolerance window.
TEST(DecoyClientHello, TaggedRandomVerifiesOnlyWithTheKeyWithinTheWindow) {
  test::FakeEnv f;
  f.random->push(0);  // unused by fill(), which follows its own counter
  const Bytes key(32, 0x42);
  const auto first = build_client_hello(test::tunnel_config(key), f.env())->random;
  const auto second = build_client_hello(test::tunnel_config(key), f.env())->random;
  // Both hellos are built with the same key and an unchanged clock, yet their first 16 bytes must
  // differ.
  EXPECT_NE(to_hex(ByteView(first).first(16)), to_hex(ByteView(second).first(16)));

  // The server role is only needed here to call verify_decoy_client_random, so it is created with
  // no transport.
  auto server = TlsConnection::create(nullptr, test::node_config(key), f.env());
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->verify_decoy_client_random(first, key));
  EXPECT_TRUE(server->verify_decoy_client_random(second, key));
  EXPECT_FALSE(server->verify_decoy_client_random(first, Bytes(32, 0x43)));
  // Advancing by exactly kDecoyToleranceSeconds still verifies, so the window includes its bound;
  // one more second puts the random outside it.
  f.clock->advance(std::chrono::seconds(kDecoyToleranceSeconds));
  EXPECT_TRUE(server->verify_decoy_client_random(first, key));
  f.clock->advance(1s);
  EXPECT_FALSE(server->verify_decoy_client_random(first, key));
}

// --- Against the test node over loopback ----------------------------------------

constexpr std::array<std::uint8_t, 32> kNodeKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                   12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                   23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// io is declared before node, so io is built before the node starts on its executor and is
// destroyed after the node. The node only makes progress while test::run drives io.
struct NodeRun {
  asio::io_context io;
  std::unique_ptr<testbed::TcpNode> node;
  explicit NodeRun(NodeFault fault) {
    auto started = testbed::TcpNode::start(io.get_executor(), {.signing_key = kNodeKey, .fault = fault});
    EXPECT_TRUE(started) << started.error();
    node = std::move(*started);
  }
  // Connects and runs the client handshake; the connection on success.
  TlsResult<TlsConnection> handshake(ByteView key = kNodeKey) {
    // The connect, create and handshake steps run as one coroutine on io. Each failure becomes a
    // TlsError, and a TCP failure is wrapped as an io error.
    return test::run(io, [&]() -> asio::awaitable<TlsResult<TlsConnection>> {
      auto tcp = co_await TcpConnection::connect(node->endpoint());
      if (!tcp) co_return std::unexpected(TlsError::io(tcp.error()));
      // The client is configured with the key it was given; any key other than kNodeKey makes the
      // node refuse it.
      auto conn = TlsConnection::create(std::move(*tcp), test::tunnel_config(key));
      if (!conn) co_return std::unexpected(conn.error());
      if (auto done = co_await conn->handshake(); !done) co_return std::unexpected(done.error());
      co_return std::move(*conn);
    }());
  }
};

// A full handshake against the real node must reach Established. The connection then converts to a
// record stream that decrypts the node's first application record.
TEST(DecoyHandshake, CompletesAgainstTheNodeAndCarriesRecordsBothWays) {
  NodeRun run(NodeFault::None);
  auto conn = run.handshake();
  ASSERT_TRUE(conn) << conn.error().display();
  EXPECT_EQ(conn->phase(), HandshakePhase::Established);
  auto stream = std::move(*conn).into_async_stream();
  ASSERT_TRUE(stream);
  // The node speaks HTTP/2: its first record holds its SETTINGS frame.
  auto chunk = test::run(run.io, stream->read_chunk());
  ASSERT_TRUE(chunk) << chunk.error().display();
  ASSERT_GE(chunk->size(), 9u);
  EXPECT_EQ((*chunk)[3], 0x04);  // frame type SETTINGS
}

// A client holding 0xEE bytes instead of kNodeKey makes tags the node cannot verify.
TEST(DecoyHandshake, NodeTurnsAwayAClientWithAnotherKey) {
  NodeRun run(NodeFault::None);
  auto conn = run.handshake(Bytes(32, 0xEE));
  ASSERT_FALSE(conn);
  // The node relays nowhere: it closes, and the client meets the end.
  EXPECT_EQ(conn.error().kind(), TlsError::Kind::IoError);
  // The refusal shows up on the client only as the TCP stream ending early, not as a TLS alert.
  EXPECT_EQ(conn.error().io_error()->kind(), IoErrorKind::UnexpectedEof);
}

// A node that accepts the connection but never writes tests the handshake deadline without any
// real waiting.
TEST(DecoyHandshake, SilentNodeFailsByTheDeadline) {
  asio::io_context io;
  auto node =
      testbed::TcpNode::start(io.get_executor(), {.signing_key = kNodeKey, .fault = NodeFault::Silent});
  ASSERT_TRUE(node);
  // The same manual clock is given to the connection and to test::run, so the jump the run makes
  // is the time handshake_within measures its deadline against.
  auto clock = std::make_shared<runtime::ManualClock>();
  const auto endpoint = (*node)->endpoint();
  // Connecting is driven to completion first, so only the handshake itself runs under the manual
  // clock.
  auto tcp = test::run(io, TcpConnection::connect(endpoint));
  ASSERT_TRUE(tcp);
  auto conn = TlsConnection::create(std::move(*tcp), test::tunnel_config(kNodeKey),
                                    runtime::Environment{clock, runtime::system_random()});
  ASSERT_TRUE(conn);
  // Once the ClientHello is out and nothing answers, time jumps to the deadline.
  auto result = test::run(io, conn->handshake_within(kHandshakeTimeout), {.clock = clock.get()});
  ASSERT_FALSE(result);
  // A timeout must be its own variant, not an io error, and its display text is fixed.
  EXPECT_EQ(result.error(), TlsError::timeout());
  EXPECT_EQ(result.error().display(), "TLS handshake timeout");
}

// --- Every failure text -------------------------------------------------------------

// The KAT's server flight, valid for the KAT's fixed client random.
struct ServerScript {
  // kat is declared before flight, because flight's initializer reads kat through this; members
  // initialize in declaration order.
  DecoyKat kat;
  // Both captured server flights are split into records and joined into one list, so one index
  // addresses any record of the server's side.
  std::vector<Bytes> flight = [this] {
    auto one = test::split_records(kat.bytes("server_flight_1"));
    auto two = test::split_records(kat.bytes("server_flight_2"));
    one.insert(one.end(), two.begin(), two.end());
    return one;
  }();
  // These are the positions of the six server records in flight: 0 is the ServerHello and 5 is the
  // Finished, the indices failure_cases uses as f[0] to f[5].
  enum { kHello, kCertificate, kSke, kDone, kCcs, kFinished };
};

// If the handshake unexpectedly succeeds, the placeholder error's text fails the text comparison,
// instead of reading an error out of a success.
TlsError failure_of(test::KatConnection& side) {
  auto done = side.handshake();
  EXPECT_FALSE(done);
  return done ? TlsError::handshake("(no failure)") : done.error();
}

// Runs the client against `server_bytes` with the KAT's randoms.
TlsError client_fails(ByteView server_bytes, std::function<void(TlsConfig&, MemoryWire&)> tweak = {}) {
  // Every client run uses the known-answer key, so the failure comes from the server bytes or the
  // tweak, not from the key.
  const DecoyKat kat;
  auto config = test::tunnel_config(kat.bytes("signing_key"));
  // wire_tweaks only collects flags. The client's real wire is made inside KatConnection, so
  // afterwards only write_zero is copied onto it.
  MemoryWire wire_tweaks;
  if (tweak) tweak(config, wire_tweaks);
  // A client without the key draws a whole random.
  test::KatConnection client(kat, config, server_bytes,
                             {kat.bytes("nonce"), kat.bytes("client_x25519_secret"), Bytes(16, 0)});
  client.wire->write_zero = wire_tweaks.write_zero;
  return failure_of(client);
}

// Runs the node's role against `client_bytes` with the KAT's randoms.
TlsError server_fails(ByteView client_bytes) {
  // The node role is given the captured server random and X25519 secret, so a valid client flight
  // would match the capture up to the point each case breaks it.
  const DecoyKat kat;
  test::KatConnection server(kat, test::node_config(kat.bytes("signing_key")), client_bytes,
                             {kat.bytes("server_random"), kat.bytes("server_x25519_secret")});
  return failure_of(server);
}

// Runs the real node over loopback with one injected fault. As in failure_of, a success returns a
// placeholder error.
TlsError node_fails(NodeFault fault) {
  NodeRun run(fault);
  auto conn = run.handshake();
  EXPECT_FALSE(conn);
  return conn ? TlsError::handshake("(no failure)") : conn.error();
}

// Joins whole records into the single byte stream the client reads.
Bytes flight(std::initializer_list<ByteView> records) { return test::cat(records); }

// produce is run lazily inside the test loop, so each case builds its own connection and reports
// under its own name.
struct FailureCase {
  const char* name;
  std::string display;
  std::function<TlsError()> produce;
};

// The lambdas capture by value ([=]), so f, sh_body, hello and client_two are copied into them.
// The table outlives these locals, which end when this function returns; capturing f copies the
// vector it refers to.
std::vector<FailureCase> failure_cases() {
  const ServerScript s;
  const auto& f = s.flight;
  // The ServerHello's handshake message without its 5-byte record header, so cases can cut or
  // extend it and re-wrap it with hs.
  const Bytes sh_body(f[ServerScript::kHello].begin() + 5, f[ServerScript::kHello].end());
  const DecoyKat kat;
  const Bytes hello = kat.bytes("client_hello_record");
  // client_two holds the client's second flight as separate records; index 2 is the one the
  // Finished case alters.
  const auto client_two = test::split_records(kat.bytes("client_flight_2"));
  // hs wraps a handshake message in a handshake record header. first keeps only the first n bytes.
  auto hs = [](ByteView body) { return test::record(kContentHandshake, body); };
  auto first = [](ByteView b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  };

  return {
      // Configuration.
      {"no server name", "TLS config error: Client TLS requires server_name in config",
       [] { return TlsConnection::create(nullptr, {.server_name = std::nullopt}).error(); }},
      {"empty name without decoy", "TLS config error: Server name cannot be empty",
       [] {
         test::FakeEnv e;
         // An empty name is refused here only because decoy is off; with decoy on, an empty name
         // builds a valid hello, as DecoyModeAlwaysNamesTheBuiltInHost shows.
         return build_client_hello({.server_name = "", .decoy = false}, e.env()).error();
       }},
      {"verify without a name", "TLS config error: Server name not configured",
       [] {
         // A server-role connection has no server_name, so certificate verification fails on
         // configuration before looking at any certificate.
         return TlsConnection::create(nullptr, {.is_server = true})->verify_server_certificate().error();
       }},
      {"verify an empty name", "Certificate error: Server name cannot be empty",
       [=] {
         // Only the ServerHello and Certificate reach the client, so the failure must come from
         // handling the certificate with verification on and an empty name.
         return client_fails(flight({f[0], f[1]}), [](TlsConfig& c, MemoryWire&) {
           c.server_name = "";
           c.verify_certificate = true;
         });
       }},
      // Record helpers.
      {"record too large", "TLS handshake failed: Record data exceeds maximum size",
       [] {
         test::FakeEnv e;
         // write_record gets 16385 bytes, one over the 16384 a record may carry, so it fails
         // before anything reaches the wire.
         auto c = TlsConnection::create(test::memory_transport(std::make_shared<MemoryWire>()),
                                        {.is_server = true});
         return test::run(c->write_record(22, Bytes(16385)), e.in_memory()).error();
       }},
      {"alert instead of ServerHello",
       "TLS handshake failed: unexpected record type: expected 0x16, got 0x15",
       [] { return node_fails(NodeFault::AlertRecord); }},
      {"empty handshake record", "TLS handshake failed: Empty handshake record",
       [=] { return client_fails(flight({f[0], f[1], hs({})})); }},
      {"ServerHelloDone instead of ServerKeyExchange",
       "TLS handshake failed: Expected handshake type 0xc, got 0xe",
       [=] { return client_fails(flight({f[0], f[1], f[3]})); }},
      {"ChangeCipherSpec 01 01", "TLS handshake failed: Invalid ChangeCipherSpec payload",
       [=] { return client_fails(flight({f[0], f[1], f[2], f[3], test::record(20, Bytes{1, 1})})); }},
      {"end after ClientHello", "IO error: failed to fill whole buffer",
       [] { return node_fails(NodeFault::CloseAfterClientHello); }},
      {"transport takes nothing", "IO error: failed to write whole buffer",
       [] { return client_fails({}, [](TlsConfig&, MemoryWire& w) { w.write_zero = true; }); }},
      {"no transport", "IO error: no stream",
       [] {
         test::FakeEnv e;
         // With no transport, read_record fails at once with the "no stream" io error.
         auto c = TlsConnection::create(nullptr, {.is_server = true});
         return test::run(c->read_record(22), e.in_memory()).error();
       }},
      // ServerHello.
      {"ServerHello of 34 bytes", "TLS handshake failed: ServerHello message too short",
       [=] { return client_fails(hs(first(sh_body, 34))); }},
      {"ServerHello 0x0302", "TLS handshake failed: Unsupported TLS version in ServerHello",
       [] { return node_fails(NodeFault::ServerHelloVersion0302); }},
      {"session id past the end", "TLS handshake failed: Invalid session ID length",
       [=] { return client_fails(hs(test::cat({first(sh_body, 34), Bytes{5, 0, 0}}))); }},
      {"cipher suite cut", "TLS handshake failed: Invalid cipher suite data",
       [=] { return client_fails(hs(test::cat({first(sh_body, 34), Bytes{0, 0, 0x2F}}))); }},
      // Certificate.
      {"empty Certificate", "Certificate error: Certificate message is empty",
       [=] { return client_fails(flight({f[0], hs({})})); }},
      {"Certificate of 2 bytes", "Certificate error: Certificate message too short for chain length",
       [=] { return client_fails(flight({f[0], hs(Bytes{0, 0})})); }},
      {"chain longer than the body", "Certificate error: Certificate chain data truncated",
       [=] { return client_fails(flight({f[0], hs(Bytes{0, 0, 5, 0, 0})})); }},
      {"chain of 2 bytes", "Certificate error: Certificate chain contains no entries",
       [=] { return client_fails(flight({f[0], hs(Bytes{0, 0, 2, 0, 0})})); }},
      {"entry longer than the chain", "Certificate error: Certificate entry data truncated",
       [] { return node_fails(NodeFault::MalformedCertificate); }},
      // ServerKeyExchange.
      {"ServerKeyExchange of 35 bytes", "TLS handshake failed: Invalid ServerKeyExchange",
       [=] { return client_fails(flight({f[0], f[1], hs(first(ByteView(f[2]).subspan(5), 36))})); }},
      {"ServerKeyExchange without tag",
       "TLS handshake failed: decoy handshake: missing SKE signature from proxy server",
       [] { return node_fails(NodeFault::ShortSke); }},
      {"ServerKeyExchange tag changed",
       "TLS handshake failed: decoy handshake: SKE signature mismatch \u2014 not the authentic proxy server",
       [] { return node_fails(NodeFault::BadSkeTag); }},
      {"small-order server key", "TLS handshake failed: X25519 key agreement failed: peer key of small order",
       [=] {
         // The body is the ServerKeyExchange type byte, the same parameter prefix the known-answer
         // tag test uses, and a 32-byte key with no tag after it.
         Bytes ske = test::cat({Bytes{kServerKeyExchange}, kSkeParamsPrefix, Bytes(32, 0)});
         return client_fails(flight({f[0], f[1], hs(ske), f[3]}), [](TlsConfig& c, MemoryWire&) {
           c.signing_key.reset();  // no tag to check: the key itself is refused
         });
       }},
      // Finished.
      {"server Finished changed", "TLS handshake failed: Server Finished verification failed",
       [] { return node_fails(NodeFault::WrongFinished); }},
      {"server Finished of 11 bytes", "TLS handshake failed: Server Finished verification failed",
       [=] {
         // The Finished message is cut to its first 12 bytes, including the handshake header; a
         // short Finished gives the same text as a changed one.
         return client_fails(
             flight({f[0], f[1], f[2], f[3], f[4], hs(first(ByteView(f[5]).subspan(5), 12))}));
       }},
      // Key schedule.
      {"no client random", "Invalid state: client random not available",
       [] {
         // A fresh connection has drawn no client random yet, so the key schedule refuses to run.
         return TlsConnection::create(nullptr, {.is_server = true})->derive_master_secret(Bytes(32)).error();
       }},
      {"no server random", "Invalid state: server random not available",
       [] {
         // The ClientHello goes out, then the peer is gone before its ServerHello.
         test::FakeEnv e;
         // The wire has no input: the client sends its ClientHello and then reads the end of the
         // stream. The handshake therefore fails with a client random set but no server random.
         auto c = TlsConnection::create(test::memory_transport(std::make_shared<MemoryWire>()),
                                        test::tunnel_config(Bytes(32)), e.env());
         // The handshake must fail first; only then is the missing server random what
         // derive_master_secret reports.
         EXPECT_FALSE(test::run(c->handshake(), e.in_memory()));
         return c->derive_master_secret(Bytes(32)).error();
       }},
      // Server role.
      {"ClientHello of 33 bytes", "TLS handshake failed: ClientHello message too short",
       [=] { return server_fails(hs(Bytes(33, 3))); }},
      {"ClientKeyExchange of 32 bytes", "TLS handshake failed: Invalid ClientKeyExchange length",
       [=] { return server_fails(test::cat({hello, hs(test::cat({Bytes{16, 0x20}, Bytes(31, 9)}))})); }},
      {"client Finished changed", "TLS handshake failed: Client Finished verification failed",
       [=] {
         // Flipping one bit of the last byte of the client's Finished keeps the record's framing
         // valid, so only the Finished check can catch it.
         Bytes fin = client_two[2];
         fin.back() ^= 1;
         return server_fails(test::cat({hello, client_two[0], client_two[1], fin}));
       }},
      {"untagged random", "Probing connection detected: relay to real SNI server",
       [=] {
         Bytes probe = hello;
         // The record header and the version bytes come before the random, so this offset lands
         // inside it; the change breaks the tag without touching the framing.
         probe[5 + 2 + 31] ^= 1;  // last byte of the tag
         const auto e = server_fails(probe);
         // The relay error must carry the ClientHello exactly as it was received, flipped byte
         // included.
         EXPECT_EQ(to_hex(e.initial_data()), to_hex(probe));
         return e;
       }},
      {"certificate too large", "TLS handshake failed: Certificate data too large",
       [] {
         // 0x1000000 is 16,777,216 bytes, one past the largest 24-bit length, 16,777,215.
         const std::vector<Bytes> chain{Bytes(0x1000000)};
         return serialize_certificate(chain).error();
       }},
      // Record stream conversion.
      {"stream before the handshake",
       "Invalid state: TLS connection must be established before converting to async stream",
       [] {
         // A connection that never completed a handshake cannot become a record stream.
         return std::move(*TlsConnection::create(nullptr, {.is_server = true})).into_async_stream().error();
       }},
      {"stream taken twice", "Invalid state: No underlying network stream available",
       [] {
         NodeRun run(NodeFault::None);
         auto conn = run.handshake();
         EXPECT_TRUE(conn);
         // The first conversion takes the network stream out of the connection; the second call on
         // the same moved-from object finds none left.
         auto first_stream = std::move(*conn).into_async_stream();
         EXPECT_TRUE(first_stream);
         return std::move(*conn).into_async_stream().error();
       }},
  };
}

// All cases run in one test; SCOPED_TRACE tags each mismatch with its case name.
TEST(DecoyHandshake, EveryFailureHasItsText) {
  for (const auto& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.produce().display(), c.display);
  }
}

// debug() gives the variant name. String payloads are quoted with inner quotes escaped, io errors
// show their kind and default text, and relay data is printed as hex.
TEST(DecoyHandshake, DebugFormsNameTheVariant) {
  EXPECT_EQ(TlsError::handshake("x \"y\"").debug(), "HandshakeFailed(\"x \\\"y\\\"\")");
  EXPECT_EQ(TlsError::io(IoError(IoErrorKind::UnexpectedEof)).debug(),
            "IoError(UnexpectedEof(\"failed to fill whole buffer\"))");
  EXPECT_EQ(TlsError::timeout().debug(), "Timeout");
  // The three bytes 0x16, 0x03, 0x03 print as the six hex digits 160303.
  EXPECT_EQ(TlsError::decoy_relay(Bytes{0x16, 3, 3}).debug(), "DecoyRelay { initial_data: 160303 }");
}

}  // namespace
}  // namespace quenvex::transport::tls
