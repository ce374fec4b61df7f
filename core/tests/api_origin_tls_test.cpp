/*
 * Tests the client's TLS session to the API origin against an in-memory TLS server from the
 * support header, with records carried between the two by hand. run_handshake returns an empty
 * string on success or the failure's display text, so most checks compare strings. After the
 * handshake, the client writes with write and collects the ciphertext with take_outgoing. The
 * server's reply is handed back through feed. The cases cover protocol versions and SNI, refused
 * certificates, the per-CA-file configuration cache, a mismatched signing key, and name and setup
 * checks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "origin_tls_test_support.h"

namespace quenvex::client::api {
namespace {

class OriginTls : public ::testing::Test {};

TEST_F(OriginTls, TrustedOriginCarriesRequestAndAnswerUntilCloseNotify) {
  MemoryServer server("origin.pem", "origin.key");
  auto client = client_for(kApiHost, pki("ca.pem"));
  ASSERT_EQ(run_handshake(*client, server), "");
  EXPECT_EQ(server.server_name(), kApiHost);
  EXPECT_EQ(server.alpn(), "http/1.1");
  EXPECT_EQ(server.version(), GNUTLS_TLS1_3);

  // write only produces TLS records in the client's outgoing buffer; nothing reaches the server
  // until the bytes are copied into its inbox.
  ASSERT_TRUE(client->write(as_bytes("GET / HTTP/1.1\r\n\r\n")));
  auto request = client->take_outgoing();
  server.inbox.insert(server.inbox.end(), request.begin(), request.end());
  server.step();  // takes the client's Finished first
  EXPECT_EQ(server.read_all(), "GET / HTTP/1.1\r\n\r\n");

  std::array<std::uint8_t, 8192> buf{};
  // With nothing fed in yet, a read reports WouldBlock rather than an error or Closed.
  auto idle = client->read(buf);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->status, OriginTlsSession::ReadStatus::WouldBlock);
  server.send("HTTP/1.1 204 No Content\r\n\r\n");
  server.close();
  // std::exchange hands the whole outbox (the response record and the close_notify alert) to the
  // client and empties it, so nothing is fed twice.
  client->feed(std::exchange(server.outbox, {}));
  std::string got;
  // Reads until a status other than Data; all application data must come out before close_notify
  // shows as Closed, never as an error.
  for (;;) {
    auto r = client->read(buf);
    ASSERT_TRUE(r) << r.error().display();
    if (r->status != OriginTlsSession::ReadStatus::Data) {
      EXPECT_EQ(r->status, OriginTlsSession::ReadStatus::Closed);
      break;
    }
    got.append(reinterpret_cast<char*>(buf.data()), r->size);
  }
  EXPECT_EQ(got, "HTTP/1.1 204 No Content\r\n\r\n");
}

TEST_F(OriginTls, Tls12OriginAndAnIpLiteralHostAreAccepted) {
  // The priority string limits the server to TLS 1.2, so the client has to accept that version.
  MemoryServer server("origin.pem", "origin.key", "NORMAL:-VERS-ALL:+VERS-TLS1.2");
  // An address is given where a host name would be; the handshake must still pass.
  auto client = client_for("127.0.0.1", pki("ca.pem"));
  ASSERT_EQ(run_handshake(*client, server), "");
  EXPECT_EQ(server.version(), GNUTLS_TLS1_2);
  EXPECT_EQ(server.server_name(), "");  // no SNI for an address
}

// The origin is checked: whoever runs the tunnel's far end must not be able
// to stand in for it.
TEST_F(OriginTls, CertificatesThatDoNotVerifyAreRefused) {
  // Each case pairs a server certificate and key with the CA file given to the client and a
  // fragment of the verification status text the error must contain. The first case passes no CA,
  // so even the good origin certificate has an unknown issuer.
  struct Case {
    std::string cert, key, extra_ca, status;
  } cases[] = {
      {"origin.pem", "origin.key", "", "The certificate issuer is unknown."},
      {"self-signed.pem", "self-signed.key", pki("ca.pem"), "The certificate issuer is unknown."},
      {"expired.pem", "expired.key", pki("ca.pem"), "The certificate chain uses expired certificate."},
      {"other-name.pem", "other-name.key", pki("ca.pem"),
       "The name in the certificate does not match the expected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert + (c.extra_ca.empty() ? " without the test CA" : ""));
    MemoryServer server(c.cert, c.key);
    auto client = client_for(kApiHost, c.extra_ca);
    auto error = run_handshake(*client, server);
    // Every refusal shares this prefix; the case's status text may appear anywhere after it.
    EXPECT_TRUE(error.starts_with("api protocol error: TLS error: Error in the certificate verification."))
        << error;
    EXPECT_NE(error.find(c.status), std::string::npos) << error;
  }
}

// The configuration is kept per CA file, and built again once the file is
// replaced: a new CA is trusted without a restart.
TEST_F(OriginTls, AReplacedCaFileIsTrustedWithoutARestart) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs from sharing one directory.
  const fs::path dir = fs::temp_directory_path() / ("quenvex-ca-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string extra = (dir / "extra.pem").string();
  fs::copy_file(pki("self-signed.pem"), extra, fs::copy_options::overwrite_existing);

  auto first = tls_client_config(extra);
  ASSERT_TRUE(first);
  // Equal values from two calls on an unchanged file show that the built configuration is reused.
  EXPECT_EQ(*tls_client_config(extra), *first) << "unchanged: the built configuration is kept";
  {
    MemoryServer server("origin.pem", "origin.key");
    auto client = client_for(kApiHost, extra);
    // With only the self-signed certificate as extra CA, the origin's chain is not trusted.
    EXPECT_NE(run_handshake(*client, server).find("The certificate issuer is unknown."), std::string::npos);
  }

  fs::copy_file(pki("ca.pem"), extra, fs::copy_options::overwrite_existing);
  auto replaced = tls_client_config(extra);
  ASSERT_TRUE(replaced);
  // New content at the same path must yield a new configuration.
  EXPECT_NE(*replaced, *first);
  {
    MemoryServer server("origin.pem", "origin.key");
    auto client = client_for(kApiHost, extra);
    EXPECT_EQ(run_handshake(*client, server), "");
  }

  // The same bytes with another modification time count as a new file too.
  fs::last_write_time(extra, fs::last_write_time(extra) + std::chrono::seconds(1));
  EXPECT_NE(*tls_client_config(extra), *replaced);
  fs::remove_all(dir);
}

TEST_F(OriginTls, HandshakeSignedWithAnotherKeyFails) {
  // skip_key_match lets the server load a key that does not belong to its certificate, so its
  // handshake signature cannot verify; only the common TLS error prefix is checked.
  MemoryServer server("origin.pem", "stranger.key", "NORMAL", /*skip_key_match=*/true);
  auto client = client_for(kApiHost, pki("ca.pem"));
  auto error = run_handshake(*client, server);
  EXPECT_TRUE(error.starts_with("api protocol error: TLS error: ")) << error;
}

TEST_F(OriginTls, SetupAndNameRefusals) {
  // nullopt means the host is accepted, including an IPv6 literal; a space or an empty name yields
  // the reason text.
  EXPECT_EQ(server_name_refusal("api.quenvex.test"), std::nullopt);
  EXPECT_EQ(server_name_refusal("2001:db8::1"), std::nullopt);
  EXPECT_EQ(server_name_refusal("bad host"), "invalid dns name");
  EXPECT_EQ(server_name_refusal(""), "invalid dns name");
  // A CA file that cannot be read is an Endpoint error whose display starts with the path.
  auto missing = tls_client_config("/nonexistent/ca.pem");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ApiError::Kind::Endpoint);
  EXPECT_TRUE(missing.error().display().starts_with("api endpoint error: /nonexistent/ca.pem: "));
}

}  // namespace
}  // namespace quenvex::client::api
