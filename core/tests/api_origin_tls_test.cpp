#include <gtest/gtest.h>
#include <gnutls/gnutls.h>

#include <cstdlib>
#include <string>

#include "client/api/origin_tls.h"

namespace quenvex::client::api {
namespace {

const std::string kApiHost = "api.quenvex.test";

std::string pki(const std::string& file) { return std::string(QUENVEX_TEST_PKI_DIR) + "/" + file; }

// A GnuTLS server over memory, presenting one certificate and key.
class MemoryServer {
 public:
  MemoryServer(const std::string& cert, const std::string& key, const char* priority = "NORMAL",
               bool skip_key_match = false) {
    gnutls_certificate_allocate_credentials(&credentials_);
    // The wrong-key case needs a certificate beside a key it does not match.
    if (skip_key_match) gnutls_certificate_set_flags(credentials_, GNUTLS_CERTIFICATE_SKIP_KEY_CERT_MATCH);
    EXPECT_GE(gnutls_certificate_set_x509_key_file(credentials_, pki(cert).c_str(), pki(key).c_str(),
                                                   GNUTLS_X509_FMT_PEM),
              0);
    gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_NONBLOCK);
    gnutls_priority_set_direct(session_, priority, nullptr);
    gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_);
    gnutls_datum_t h11{reinterpret_cast<unsigned char*>(const_cast<char*>("http/1.1")), 8};
    gnutls_alpn_set_protocols(session_, &h11, 1, 0);
    gnutls_transport_set_ptr(session_, this);
    gnutls_transport_set_push_function(session_, [](gnutls_transport_ptr_t self, const void* data, std::size_t n) {
      auto* s = static_cast<MemoryServer*>(self);
      auto* p = static_cast<const std::uint8_t*>(data);
      s->outbox.insert(s->outbox.end(), p, p + n);
      return static_cast<ssize_t>(n);
    });
    gnutls_transport_set_pull_function(session_, [](gnutls_transport_ptr_t self, void* data, std::size_t n) {
      auto* s = static_cast<MemoryServer*>(self);
      if (s->inbox.empty()) {
        gnutls_transport_set_errno(s->session_, EAGAIN);
        return ssize_t{-1};
      }
      n = std::min(n, s->inbox.size());
      std::copy_n(s->inbox.begin(), n, static_cast<std::uint8_t*>(data));
      s->inbox.erase(s->inbox.begin(), s->inbox.begin() + static_cast<std::ptrdiff_t>(n));
      return static_cast<ssize_t>(n);
    });
  }
  ~MemoryServer() {
    gnutls_deinit(session_);
    gnutls_certificate_free_credentials(credentials_);
  }
  void step() {
    if (!done_) done_ = gnutls_handshake(session_) == 0;
  }
  std::string server_name() const {
    char name[256];
    std::size_t len = sizeof name;
    unsigned type = 0;
    if (gnutls_server_name_get(session_, name, &len, &type, 0) != 0) return "";
    return std::string(name, len);
  }
  std::string alpn() const {
    gnutls_datum_t p{};
    if (gnutls_alpn_get_selected_protocol(session_, &p) != 0) return "";
    return std::string(reinterpret_cast<char*>(p.data), p.size);
  }
  std::string read_all() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = gnutls_record_recv(session_, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    return out;
  }
  void send(const std::string& text) { gnutls_record_send(session_, text.data(), text.size()); }
  void close() { gnutls_bye(session_, GNUTLS_SHUT_WR); }
  gnutls_protocol_t version() const { return gnutls_protocol_get_version(session_); }

  Bytes inbox, outbox;

 private:
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_session_t session_ = nullptr;
  bool done_ = false;
};

// Moves records both ways until the client's handshake ends; the result is
// "" on success, else the failure's display text.
std::string run_handshake(OriginTlsSession& client, MemoryServer& server) {
  for (int round = 0; round < 20; ++round) {
    auto done = client.handshake();
    if (!done) return done.error().display();
    if (client.has_outgoing()) {
      auto out = client.take_outgoing();
      server.inbox.insert(server.inbox.end(), out.begin(), out.end());
    }
    if (*done) return "";
    server.step();
    client.feed(std::exchange(server.outbox, {}));
  }
  return "handshake did not finish";
}

std::unique_ptr<OriginTlsSession> client_for(const std::string& host, const std::string& extra_ca) {
  auto config = tls_client_config(extra_ca);
  EXPECT_TRUE(config) << config.error().display();
  auto session = OriginTlsSession::start(*config, host);
  EXPECT_TRUE(session) << session.error().display();
  return std::move(*session);
}

class OriginTls : public ::testing::Test {};

TEST_F(OriginTls, TrustedOriginCarriesRequestAndAnswerUntilCloseNotify) {
  MemoryServer server("origin.pem", "origin.key");
  auto client = client_for(kApiHost, pki("ca.pem"));
  ASSERT_EQ(run_handshake(*client, server), "");
  EXPECT_EQ(server.server_name(), kApiHost);
  EXPECT_EQ(server.alpn(), "http/1.1");
  EXPECT_EQ(server.version(), GNUTLS_TLS1_3);

  ASSERT_TRUE(client->write(as_bytes("GET / HTTP/1.1\r\n\r\n")));
  auto request = client->take_outgoing();
  server.inbox.insert(server.inbox.end(), request.begin(), request.end());
  server.step();  // takes the client's Finished first
  EXPECT_EQ(server.read_all(), "GET / HTTP/1.1\r\n\r\n");

  std::array<std::uint8_t, 8192> buf{};
  auto idle = client->read(buf);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->status, OriginTlsSession::ReadStatus::WouldBlock);
  server.send("HTTP/1.1 204 No Content\r\n\r\n");
  server.close();
  client->feed(std::exchange(server.outbox, {}));
  std::string got;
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
  MemoryServer server("origin.pem", "origin.key", "NORMAL:-VERS-ALL:+VERS-TLS1.2");
  auto client = client_for("127.0.0.1", pki("ca.pem"));
  ASSERT_EQ(run_handshake(*client, server), "");
  EXPECT_EQ(server.version(), GNUTLS_TLS1_2);
  EXPECT_EQ(server.server_name(), "");  // no SNI for an address
}

// The origin is checked: whoever runs the tunnel's far end must not be able
// to stand in for it.
TEST_F(OriginTls, CertificatesThatDoNotVerifyAreRefused) {
  struct Case {
    std::string cert, key, extra_ca, status;
  } cases[] = {
      {"origin.pem", "origin.key", "", "The certificate issuer is unknown."},
      {"self-signed.pem", "self-signed.key", pki("ca.pem"), "The certificate issuer is unknown."},
      {"expired.pem", "expired.key", pki("ca.pem"), "The certificate chain uses expired certificate."},
      {"other-name.pem", "other-name.key", pki("ca.pem"), "The name in the certificate does not match the expected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert + (c.extra_ca.empty() ? " without the test CA" : ""));
    MemoryServer server(c.cert, c.key);
    auto client = client_for(kApiHost, c.extra_ca);
    auto error = run_handshake(*client, server);
    EXPECT_TRUE(error.starts_with("api protocol error: TLS error: Error in the certificate verification.")) << error;
    EXPECT_NE(error.find(c.status), std::string::npos) << error;
  }
}

TEST_F(OriginTls, HandshakeSignedWithAnotherKeyFails) {
  MemoryServer server("origin.pem", "stranger.key", "NORMAL", /*skip_key_match=*/true);
  auto client = client_for(kApiHost, pki("ca.pem"));
  auto error = run_handshake(*client, server);
  EXPECT_TRUE(error.starts_with("api protocol error: TLS error: ")) << error;
}

TEST_F(OriginTls, SetupAndNameRefusals) {
  EXPECT_EQ(server_name_refusal("api.quenvex.test"), std::nullopt);
  EXPECT_EQ(server_name_refusal("2001:db8::1"), std::nullopt);
  EXPECT_EQ(server_name_refusal("bad host"), "invalid dns name");
  EXPECT_EQ(server_name_refusal(""), "invalid dns name");
  auto missing = tls_client_config("/nonexistent/ca.pem");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ApiError::Kind::Endpoint);
  EXPECT_TRUE(missing.error().display().starts_with("api endpoint error: /nonexistent/ca.pem: "));
}

}  // namespace
}  // namespace quenvex::client::api
