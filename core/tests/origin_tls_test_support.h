/*
 * A GnuTLS server session stands in for the API origin, with two byte vectors as its transport:
 * the push callback appends what it sends to outbox, and the pull callback takes what it reads
 * from inbox. An empty inbox makes pull report EAGAIN, so a handshake or read step returns instead
 * of blocking. run_handshake moves bytes between an OriginTlsSession client and this server until
 * the client's handshake ends, trying at most 20 rounds. client_for builds a client from
 * tls_client_config with an extra CA and starts it for one host, throwing if either step fails.
 * pki resolves file names in the testbed's PKI directory.
 */
#pragma once
// A GnuTLS origin over memory for the API client's TLS tests, and the
// certificates the testbed makes at test time.
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "client/api/origin_tls.h"
#include "testing/build_path.h"

namespace quenvex::client::api {

inline const std::string kApiHost = "api.quenvex.test";

inline std::string pki(const std::string& file) { return quenvex_test::build_path(QUENVEX_TEST_PKI_DIR) + "/" + file; }

// A GnuTLS server over memory, presenting one certificate and key.
class MemoryServer {
 public:
  // The priority string sets what the server will negotiate; skip_key_match lets a certificate
  // load next to a key it does not match.
  MemoryServer(const std::string& cert, const std::string& key, const char* priority = "NORMAL",
               bool skip_key_match = false) {
    gnutls_certificate_allocate_credentials(&credentials_);
    // The wrong-key case needs a certificate beside a key it does not match.
    if (skip_key_match) gnutls_certificate_set_flags(credentials_, GNUTLS_CERTIFICATE_SKIP_KEY_CERT_MATCH);
    EXPECT_GE(gnutls_certificate_set_x509_key_file(credentials_, pki(cert).c_str(), pki(key).c_str(),
                                                   GNUTLS_X509_FMT_PEM),
              0);
    // GNUTLS_NONBLOCK matters because pull reports EAGAIN on an empty inbox: gnutls_handshake and
    // gnutls_record_recv then return and wait for the next feed instead of failing.
    gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_NONBLOCK);
    gnutls_priority_set_direct(session_, priority, nullptr);
    gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_);
    // The server offers http/1.1 as its only ALPN protocol; 8 is that string's length.
    gnutls_datum_t h11{reinterpret_cast<unsigned char*>(const_cast<char*>("http/1.1")), 8};
    gnutls_alpn_set_protocols(session_, &h11, 1, 0);
    // Both callbacks cast this pointer back to the server, so the object has to stay at one
    // address for as long as the session lives.
    gnutls_transport_set_ptr(session_, this);
    gnutls_transport_set_push_function(session_,
                                       [](gnutls_transport_ptr_t self, const void* data, std::size_t n) {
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
      // A read takes at most what is queued and removes it from the front, so a record split
      // across feeds is read in order.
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
  // Advances the handshake as far as the inbox allows; done_ latches on success, so later steps
  // never call gnutls_handshake again.
  void step() {
    if (!done_) done_ = gnutls_handshake(session_) == 0;
  }
  // Empty when the client sent no server name or the call fails.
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
  // Reads only what is already in the inbox: the loop ends when gnutls_record_recv returns zero or
  // less, which includes EAGAIN on an empty inbox.
  std::string read_all() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = gnutls_record_recv(session_, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    return out;
  }
  // gnutls_record_send may take only part of the text, so the loop continues from the offset; on
  // an error the rest of the text is dropped without a report.
  void send(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = gnutls_record_send(session_, text.data() + at, text.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  // GNUTLS_SHUT_WR sends close_notify without waiting for the client's.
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
inline std::string run_handshake(OriginTlsSession& client, MemoryServer& server) {
  // Each round runs the client's step first and delivers its output before checking for the end,
  // so the client's last flight reaches the server's inbox even on the round that returns; only
  // after that does the server step, and its outbox goes back to the client.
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

// Throws on a config or start error, so a TLS test fails at setup and not in its checks.
inline std::unique_ptr<OriginTlsSession> client_for(const std::string& host, const std::string& extra_ca) {
  auto config = tls_client_config(extra_ca);
  if (!config) throw std::runtime_error(config.error().display());
  auto session = OriginTlsSession::start(*config, host);
  if (!session) throw std::runtime_error(session.error().display());
  return std::move(*session);
}

}  // namespace quenvex::client::api
