// The decoy TLS against values computed apart in Python (fixtures/
// decoy_tls_kat.py): tags, PRF, Finished, the whole byte exchange of both
// roles and sealed records of both directions.
#include <gtest/gtest.h>

#include "tls_test_support.h"

namespace quenvex::transport::tls {
namespace {

using test::DecoyKat;
using test::MemoryWire;

// Copies a view's bytes into an owned Bytes, so to_hex compares the same type on both sides.
Bytes b(ByteView v) { return {v.begin(), v.end()}; }

// Each crypto step is checked on its own against the fixture, so a mismatch points at one step
// rather than at a whole handshake.
TEST(DecoyKnownAnswer, TagsAndKeyScheduleMatchIndependentValues) {
  const DecoyKat kat;
  const Bytes key = kat.bytes("signing_key");
  const Bytes client_random = kat.bytes("client_random");
  const Bytes server_random = kat.bytes("server_random");

  // The fixture stores the nonce as Bytes, which is copied into the fixed-size array
  // decoy_random_tag takes.
  DecoyNonce nonce{};
  const Bytes nonce_bytes = kat.bytes("nonce");
  std::copy(nonce_bytes.begin(), nonce_bytes.end(), nonce.begin());
  EXPECT_EQ(to_hex(decoy_random_tag(key, kat.seconds(), nonce)), to_hex(kat.bytes("decoy_random_tag")));

  // The master secret seeds the PRF with client random then server random and takes 48 bytes.
  const Bytes master = prf_sha256(kat.bytes("pre_master_secret"), "master secret",
                                  test::cat({client_random, server_random}), 48);
  EXPECT_EQ(to_hex(master), to_hex(kat.bytes("master_secret")));
  // The key block reverses the seed order to server random then client random and takes 72 bytes.
  EXPECT_EQ(to_hex(prf_sha256(master, "key expansion", test::cat({server_random, client_random}), 72)),
            to_hex(kat.bytes("key_block")));

  crypto::X25519Key server_secret{};
  const Bytes s = kat.bytes("server_x25519_secret");
  std::copy(s.begin(), s.end(), server_secret.begin());
  const auto server_public = crypto::x25519_public_from_private(server_secret);
  // The tag covers the parameters, made of the prefix and the server's public key derived from the
  // fixture secret, together with both randoms.
  const Bytes params = test::cat({kSkeParamsPrefix, server_public});
  Random cr{}, sr{};
  std::copy(client_random.begin(), client_random.end(), cr.begin());
  std::copy(server_random.begin(), server_random.end(), sr.begin());
  EXPECT_EQ(to_hex(ske_tag(key, params, cr, sr)), to_hex(kat.bytes("ske_tag")));
}

// The client is fed both captured server flights. Its output must match the captured client bytes
// exactly, and every pushed random must be used.
TEST(DecoyKnownAnswer, ClientSendsExactlyTheIndependentBytes) {
  const DecoyKat kat;
  test::KatConnection client(kat, test::tunnel_config(kat.bytes("signing_key")),
                             test::cat({kat.bytes("server_flight_1"), kat.bytes("server_flight_2")}),
                             {kat.bytes("nonce"), kat.bytes("client_x25519_secret")});
  auto& [wire, env, conn] = client;
  auto done = client.handshake();
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(conn->phase(), HandshakePhase::Established);
  EXPECT_EQ(to_hex(wire->output),
            to_hex(test::cat({kat.bytes("client_hello_record"), kat.bytes("client_flight_2")})));
  // Both Finished values are recomputed after the handshake and must equal the fixture's.
  EXPECT_EQ(to_hex(conn->compute_finished("client finished")), to_hex(kat.bytes("client_finished")));
  EXPECT_EQ(to_hex(conn->compute_finished("server finished")), to_hex(kat.bytes("server_finished")));
  EXPECT_EQ(to_hex(*conn->peer_certificate()), to_hex(kDecoyCertificate));

  auto stream = std::move(*conn).into_async_stream();
  ASSERT_TRUE(stream);
  wire->output.clear();
  const Bytes plaintext = kat.bytes("client_plaintext_0");
  // The full plaintext fits one record. The following empty write still produces a record, and the
  // second expected record must match it.
  auto n = test::run(stream->write_some(plaintext), env.in_memory());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, plaintext.size());
  n = test::run(stream->write_some({}), env.in_memory());
  ASSERT_TRUE(n);
  EXPECT_EQ(to_hex(wire->output),
            to_hex(test::cat({kat.bytes("client_record_0"), kat.bytes("client_record_1")})));

  // read_pos is reset, because the wire's input is replaced with a single server record after the
  // handshake consumed the old input.
  wire->input = kat.bytes("server_record_0");
  wire->read_pos = 0;
  std::array<std::uint8_t, 256> buf{};
  auto got = test::run(stream->read_some(buf), env.in_memory());
  ASSERT_TRUE(got);
  EXPECT_EQ(to_hex(ByteView(buf).first(*got)), to_hex(kat.bytes("server_plaintext_0")));
  // Nothing pushed is left over, so the client made exactly the draws the fixture assumes.
  EXPECT_EQ(env.random->left(), 0u);
}

// The node role reads the captured client bytes, including the two application records sent after
// the handshake. It must send the captured server flights byte for byte.
TEST(DecoyKnownAnswer, ServerSendsExactlyTheIndependentBytes) {
  const DecoyKat kat;
  test::KatConnection server(kat, test::node_config(kat.bytes("signing_key")),
                             test::cat({kat.bytes("client_hello_record"), kat.bytes("client_flight_2"),
                                        kat.bytes("client_record_0"), kat.bytes("client_record_1")}),
                             {kat.bytes("server_random"), kat.bytes("server_x25519_secret")});
  auto& [wire, env, conn] = server;
  auto done = server.handshake();
  ASSERT_TRUE(done) << done.error().display();
  // The captured client random carries a valid tag, so the server sees an authentic client, not a
  // probe to relay.
  EXPECT_TRUE(conn->client_random_verified());
  EXPECT_EQ(to_hex(wire->output),
            to_hex(test::cat({kat.bytes("server_flight_1"), kat.bytes("server_flight_2")})));

  auto stream = std::move(*conn).into_async_stream();
  ASSERT_TRUE(stream);
  // The empty record after the first delivers nothing; the end follows.
  auto chunk = test::run(stream->read_chunk(), env.in_memory());
  ASSERT_TRUE(chunk);
  EXPECT_EQ(to_hex(b(*chunk)), to_hex(kat.bytes("client_plaintext_0")));
  chunk = test::run(stream->read_chunk(), env.in_memory());
  ASSERT_TRUE(chunk);
  EXPECT_TRUE(chunk->empty());

  wire->output.clear();
  const Bytes reply = kat.bytes("server_plaintext_0");
  // The whole reply fits one record, whose bytes must equal the captured server record.
  auto sent = test::run(stream->write_all(reply), env.in_memory());
  ASSERT_TRUE(sent);
  EXPECT_EQ(to_hex(wire->output), to_hex(kat.bytes("server_record_0")));
}

}  // namespace
}  // namespace quenvex::transport::tls
