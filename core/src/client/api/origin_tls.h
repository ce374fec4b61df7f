#pragma once
// TLS to the API origin, driven over memory: the caller moves records
// between this session and the tunnel. The origin's certificate is checked
// against the system's trust store (plus an optional extra CA file) and the
// API host's name.
#include <gnutls/gnutls.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/api_error.h"
#include "crypto/bytes.h"

namespace quenvex::client::api {

// What every connection to the origin shares: trusted roots, protocol
// versions (TLS 1.3 and 1.2) and the offered ALPN list.
class OriginTlsConfig {
 public:
  // `extra_ca_file`: PEM roots trusted beside the system's; empty for none.
  // `alpn`: offered protocols, may be empty. Fails as Endpoint.
  static ApiResult<std::shared_ptr<const OriginTlsConfig>> create(const std::string& extra_ca_file,
                                                                  std::vector<std::string> alpn);
  ~OriginTlsConfig();
  OriginTlsConfig(const OriginTlsConfig&) = delete;
  OriginTlsConfig& operator=(const OriginTlsConfig&) = delete;

  gnutls_certificate_credentials_t credentials() const { return credentials_; }
  gnutls_priority_t priority() const { return priority_; }
  const std::vector<std::string>& alpn() const { return alpn_; }

 private:
  OriginTlsConfig() = default;
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_priority_t priority_ = nullptr;
  std::vector<std::string> alpn_;
};

// The system's roots plus the PEM roots of `extra_ca_file` (none when
// empty), as credentials the caller owns. Fails as Endpoint.
ApiResult<gnutls_certificate_credentials_t> trusted_roots(const std::string& extra_ca_file);

// The configuration of the HTTPS client: ALPN "http/1.1" only. Built once
// per extra CA file and shared.
ApiResult<std::shared_ptr<const OriginTlsConfig>> tls_client_config(const std::string& extra_ca_file);

// Nullopt when `host` can name a TLS server (a DNS name or an IP literal),
// else why not.
std::optional<std::string> server_name_refusal(std::string_view host);

// One client connection. Records the session wants to send collect in an
// outbox; records from the peer are handed in with feed().
class OriginTlsSession {
 public:
  // Refused setups fail as Protocol "TLS setup failed: {}".
  static ApiResult<std::unique_ptr<OriginTlsSession>> start(std::shared_ptr<const OriginTlsConfig> config,
                                                            const std::string& host);
  ~OriginTlsSession();
  OriginTlsSession(const OriginTlsSession&) = delete;
  OriginTlsSession& operator=(const OriginTlsSession&) = delete;

  // Advances the handshake with what has been fed. True once it is done;
  // false while it waits for the peer. Failures (a certificate that does not
  // verify, an alert, a bad signature) are Protocol "TLS error: {}".
  ApiResult<bool> handshake();
  bool handshake_done() const { return handshake_done_; }

  // Records waiting to go to the peer, taken all at once.
  bool has_outgoing() const { return !outbox_.empty(); }
  Bytes take_outgoing();
  // Bytes from the peer, kept until the session reads them.
  void feed(ByteView records);

  // Seals all of `plain` into records in the outbox.
  ApiResult<void> write(ByteView plain);

  enum class ReadStatus { Data, Closed, WouldBlock };
  struct ReadResult {
    ReadStatus status;
    std::size_t size = 0;
  };
  // Data (size > 0), Closed after the peer's close_notify, WouldBlock while
  // fed records hold no more plaintext. A bad record is Protocol "TLS error".
  ApiResult<ReadResult> read(std::span<std::uint8_t> out);

 private:
  OriginTlsSession(std::shared_ptr<const OriginTlsConfig> config, std::string host)
      : config_(std::move(config)), host_(std::move(host)) {}
  static ssize_t push(gnutls_transport_ptr_t self, const void* data, std::size_t size);
  static ssize_t pull(gnutls_transport_ptr_t self, void* data, std::size_t size);
  std::string failure_text(int rv) const;

  std::shared_ptr<const OriginTlsConfig> config_;
  // GnuTLS keeps a pointer to the name it verifies against, not a copy.
  std::string host_;
  gnutls_session_t session_ = nullptr;
  Bytes outbox_;
  Bytes inbox_;
  std::size_t inbox_read_ = 0;
  bool handshake_done_ = false;
};

}  // namespace quenvex::client::api
