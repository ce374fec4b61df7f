// The QUIC carrier against the testbed node on loopback: handshake, echo,
// clean close, what the ClientHello offers, and the server check.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "log/log.h"
#include "quic_pair.h"
#include "quic_test_support.h"
#include "transport/quic/carrier.h"

namespace quenvex::test {
namespace {

using namespace transport::quic;
using testbed::QuicFault;

// The carrier setting all tests here use, asking for any local port; preface decides whether the
// carrier sends a preface, which the node records.
CarrierSetting any_port(bool preface = true) {
  return {.kind = CarrierKind::QuicAnyPort, .client_port = 0, .send_preface = preface};
}

// What an echo run reports; error concatenates the failures of each step, so it is empty only if
// every step succeeded.
struct EchoOutcome {
  std::uint16_t local_port = 0;
  bool echoed_equal = false;
  std::size_t echoed_size = 0;
  std::string error;
};

// Connects, opens one bidirectional stream, writes the payload and finishes the stream while
// reading the echo until the stream ends; a failed connect or open returns early with only error
// set.
asio::awaitable<EchoOutcome> echo_through(asio::ip::udp::endpoint server, Bytes payload) {
  using namespace asio::experimental::awaitable_operators;
  EchoOutcome out;
  auto conn = co_await connect_quic_carrier(server, "decoy.example", kQuicTestKey, any_port(), {});
  if (!conn) {
    out.error = conn.error().display();
    co_return out;
  }
  out.local_port = conn->local_port();
  auto stream = co_await conn->open_bidi_stream();
  if (!stream) {
    out.error = stream.error().display();
    co_return out;
  }
  auto writer = [&]() -> asio::awaitable<std::string> {
    auto w = co_await stream->write_all(payload);
    if (!w) co_return w.error().display();
    auto f = stream->finish();
    co_return f ? std::string() : f.error().display();
  };
  auto reader = [&]() -> asio::awaitable<std::pair<Bytes, std::string>> {
    Bytes got;
    for (;;) {
      // read_chunk gives an error, an empty optional at the stream's end, or a chunk that must be
      // no larger than kMaxChunk.
      auto chunk = co_await stream->read_chunk();
      if (!chunk) co_return std::pair{got, chunk.error().display()};
      if (!*chunk) co_return std::pair{got, std::string()};
      EXPECT_LE((*chunk)->size(), QuicStream::kMaxChunk);
      got.insert(got.end(), (*chunk)->begin(), (*chunk)->end());
    }
  };
  // Running the writer and the reader together lets the echoed bytes be taken in while the 10 MiB
  // write is still going; the two error texts are joined so either failure shows.
  auto [write_error, read_result] = co_await (writer() && reader());
  out.error = write_error + read_result.second;
  out.echoed_size = read_result.first.size();
  out.echoed_equal = read_result.first == payload;
  co_return out;
}

// A 10 MiB echo that ends in a clean close; the node also records one handshake and one preface,
// sent from the same client port as the connection.
TEST(QuicCarrier, EchoesTenMebibytesAndClosesCleanly) {
  auto node = start_quic_node();
  const auto payload = quic_test_pattern(10 * 1024 * 1024);
  auto out = run(echo_through(node->endpoint(), payload));
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.echoed_size, payload.size());
  EXPECT_TRUE(out.echoed_equal);
  // Nothing else held the port just below the node's.
  EXPECT_EQ(out.local_port, node->port() - 1);

  // How the close reads at the server: quic_stream_test.cpp, on the pair.
  auto record = node->record();
  // The preface checks cover its size range and a first byte below 0x80, not its content.
  EXPECT_EQ(record.handshakes, 1u);
  ASSERT_EQ(record.prefaces.size(), 1u);
  const auto& preface = record.prefaces[0];
  EXPECT_EQ(preface.from.port(), node->port() - 1);
  EXPECT_GE(preface.bytes.size(), 8u);
  EXPECT_LE(preface.bytes.size(), 39u);
  EXPECT_LT(preface.bytes[0], 0x80);
}

// With the preface turned off, the node's record of the ClientHello shows what the carrier offers
// and that its name token passes the node's check.
TEST(QuicCarrier, ClientHelloOffersOnlyH3Tls13AndEd25519WithAValidToken) {
  auto node = start_quic_node();
  auto error = run([&]() -> asio::awaitable<std::string> {
    auto conn =
        co_await connect_quic_carrier(node->endpoint(), "cdn.example.net", kQuicTestKey, any_port(false), {});
    co_return conn ? std::string() : conn.error().display();
  }());
  EXPECT_EQ(error, "");
  auto record = node->record();
  ASSERT_EQ(record.hellos.size(), 1u);
  const auto& hello = record.hellos[0];
  EXPECT_TRUE(hello.token_accepted);
  EXPECT_EQ(hello.offer.alpn, std::vector<std::string>{"h3"});
  EXPECT_EQ(hello.offer.signature_schemes, std::vector<std::uint16_t>{0x0807});  // ed25519
  EXPECT_EQ(hello.offer.versions, std::vector<std::uint16_t>{0x0304});           // TLS 1.3
  // The server name is one 52-character label, a dot, and the 15 characters of cdn.example.net.
  ASSERT_EQ(hello.offer.server_name.size(), 52u + 1 + 15);
  EXPECT_TRUE(hello.offer.server_name.ends_with(".cdn.example.net"));
  EXPECT_TRUE(record.prefaces.empty());  // no preface unless asked
}

// How the server's certificate decides the handshake.
struct VerifierCase {
  const char* name;
  QuicFault fault;
  std::string connect_text;  // empty: the handshake succeeds
};

class QuicCarrierServerCheck : public ::testing::TestWithParam<VerifierCase> {};

// An expired certificate still passes when it carries the derived key, and another Ed25519 key
// fails; a case with text expects a Connect error whose text matches exactly.
TEST_P(QuicCarrierServerCheck, DecidesByTheDerivedKeyOnly) {
  const auto& c = GetParam();
  auto node = start_quic_node(c.fault);
  auto error = run([&]() -> asio::awaitable<std::optional<QuicCarrierError>> {
    auto conn =
        co_await connect_quic_carrier(node->endpoint(), "decoy.example", kQuicTestKey, any_port(), {});
    if (conn) co_return std::nullopt;
    co_return conn.error();
  }());
  if (c.connect_text.empty()) {
    EXPECT_FALSE(error.has_value()) << error->display();
  } else {
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), QuicCarrierError::Kind::Connect);
    EXPECT_EQ(error->text(), c.connect_text);
  }
}

// The name generator takes each case's name, so a failure reports a suite name like
// Certificates/QuicCarrierServerCheck.Ecdsa.
INSTANTIATE_TEST_SUITE_P(
    Certificates, QuicCarrierServerCheck,
    ::testing::Values(
        VerifierCase{"DerivedKey", QuicFault::None, ""},
        VerifierCase{"ExpiredWithDerivedKey", QuicFault::ExpiredCertificate, ""},
        VerifierCase{"OtherEd25519Key", QuicFault::WrongKey, "quic carrier server auth signature invalid"},
        // The client offers only Ed25519, so the server cannot sign.
        VerifierCase{"Ecdsa", QuicFault::EcdsaCertificate, "closed by peer: TLS alert 40 (Handshake failed)"},
        VerifierCase{"TokenRejected", QuicFault::RejectToken,
                     "closed by peer: TLS alert 112 (The server name sent was not recognized)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenvex::test
