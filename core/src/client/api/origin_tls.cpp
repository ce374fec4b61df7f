/*
 * Builds the GnuTLS pieces for HTTPS to the API origin and runs a client session entirely over
 * memory. OriginTlsConfig::create combines trusted_roots with a priority string, and
 * tls_client_config keeps one config per extra CA file. OriginTlsSession::start binds a session to
 * a shared config, sets SNI for DNS names only, turns on verification against host_, and installs
 * push and pull callbacks that point GnuTLS at outbox_ and inbox_ instead of a socket. Callers
 * feed() the peer's records, call handshake() until it returns true, then write() and read(), and
 * send take_outgoing() to the peer after each step, because every record produced lands only in
 * outbox_.
 */
#include "client/api/origin_tls.h"

#include <arpa/inet.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "client/api/config_cache.h"
#include "runtime/guarded.h"

namespace quenvex::client::api {
namespace {

// GnuTLS's normal set with every protocol version removed and only TLS 1.3 and 1.2 added back, so
// an origin that offers only older versions fails the handshake.
constexpr const char* kPriority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

bool is_ip_literal(const std::string& host) {
  in6_addr v6{};
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// One label of 1 to 63 letters, digits, "-" or "_", neither starting nor ending with "-"; "api-1"
// passes, while "-api" and a 64-character label fail.
bool is_dns_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// One trailing dot is dropped before the 253-byte limit is checked, so "example.com." passes;
// "a..b" fails on its empty middle label, and both "" and "." fail as empty.
bool is_dns_name(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  for (;;) {
    auto dot = name.find('.');
    // On the last label find() gives npos and substr(0, npos) takes the rest, so the last label is
    // checked before the loop returns true.
    if (!is_dns_label(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

// Points into the string's own buffer without copying, so the datum is usable only while that
// string lives unchanged.
gnutls_datum_t datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

}  // namespace

// If a step fails, the half-built config is released and its destructor frees whatever it already
// holds; credentials stored before a failing gnutls_priority_init are freed that way.
ApiResult<std::shared_ptr<const OriginTlsConfig>> OriginTlsConfig::create(const std::string& extra_ca_file,
                                                                          std::vector<std::string> alpn) {
  // Plain new, because make_shared cannot reach the private constructor.
  std::shared_ptr<OriginTlsConfig> config(new OriginTlsConfig());
  config->alpn_ = std::move(alpn);
  auto roots = trusted_roots(extra_ca_file);
  if (!roots) return std::unexpected(roots.error());
  config->credentials_ = *roots;
  if (int rv = gnutls_priority_init(&config->priority_, kPriority, nullptr); rv < 0)
    return std::unexpected(ApiError::endpoint(gnutls_strerror(rv)));
  return config;
}

OriginTlsConfig::~OriginTlsConfig() {
  if (priority_) gnutls_priority_deinit(priority_);
  if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

// The caller owns the returned credentials. Each failure after allocation goes through fail, which
// frees them first. Its text is "system trust store: …" or the file path followed by the GnuTLS
// message.
ApiResult<gnutls_certificate_credentials_t> trusted_roots(const std::string& extra_ca_file) {
  gnutls_certificate_credentials_t credentials = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&credentials); rv < 0)
    return std::unexpected(ApiError::endpoint(gnutls_strerror(rv)));
  auto fail = [&](std::string text) {
    gnutls_certificate_free_credentials(credentials);
    return std::unexpected(ApiError::endpoint(std::move(text)));
  };
  if (int rv = gnutls_certificate_set_x509_system_trust(credentials); rv < 0)
    return fail(std::string("system trust store: ") + gnutls_strerror(rv));
  if (!extra_ca_file.empty()) {
    int rv = gnutls_certificate_set_x509_trust_file(credentials, extra_ca_file.c_str(), GNUTLS_X509_FMT_PEM);
    if (rv < 0) return fail(extra_ca_file + ": " + gnutls_strerror(rv));
  }
  return credentials;
}

// A function-local static, so one cache serves every call. The factory builds a config that offers
// only "http/1.1", which matches the HTTP/1.1 codec, and is handed to the cache keyed by the CA
// path.
ApiResult<std::shared_ptr<const OriginTlsConfig>> tls_client_config(const std::string& extra_ca_file) {
  static ConfigCache<OriginTlsConfig> cache;
  return cache.get(extra_ca_file, [&] { return OriginTlsConfig::create(extra_ca_file, {"http/1.1"}); });
}

std::optional<std::string> server_name_refusal(std::string_view host) {
  // A host passes if either check accepts it; for example "bad host!" gets "invalid dns name".
  if (is_ip_literal(std::string(host)) || is_dns_name(host)) return std::nullopt;
  return "invalid dns name";
}

ApiResult<std::unique_ptr<OriginTlsSession>> OriginTlsSession::start(
    std::shared_ptr<const OriginTlsConfig> config, const std::string& host) {
  // On any early return, s is destroyed and its destructor deinits session_ if gnutls_init had
  // already set it.
  std::unique_ptr<OriginTlsSession> s(new OriginTlsSession(std::move(config), host));
  auto setup_failed = [](int rv) {
    return std::unexpected(ApiError::protocol(std::string("TLS setup failed: ") + gnutls_strerror(rv)));
  };
  if (int rv = gnutls_init(&s->session_, GNUTLS_CLIENT | GNUTLS_NONBLOCK); rv < 0) return setup_failed(rv);
  if (int rv = gnutls_priority_set(s->session_, s->config_->priority()); rv < 0) return setup_failed(rv);
  if (int rv = gnutls_credentials_set(s->session_, GNUTLS_CRD_CERTIFICATE, s->config_->credentials()); rv < 0)
    return setup_failed(rv);
  // SNI carries only DNS host names, so IP literals send no server name.
  if (!is_ip_literal(host)) {
    if (int rv = gnutls_server_name_set(s->session_, GNUTLS_NAME_DNS, host.data(), host.size()); rv < 0)
      return setup_failed(rv);
  }
  // The certificate must chain to a trusted root and name the API host.
  gnutls_session_set_verify_cert(s->session_, s->host_.c_str(), 0);
  const auto& alpn = s->config_->alpn();
  // An empty list sets no ALPN protocols.
  if (!alpn.empty()) {
    std::vector<gnutls_datum_t> protocols;
    for (const auto& p : alpn) protocols.push_back(datum(p));
    if (int rv = gnutls_alpn_set_protocols(s->session_, protocols.data(),
                                           static_cast<unsigned>(protocols.size()), 0);
        rv < 0)
      return setup_failed(rv);
  }
  // The transport pointer is the session object itself, and push and pull cast it back. The object
  // sits behind a unique_ptr, so its address stays fixed.
  gnutls_transport_set_ptr(s->session_, s.get());
  gnutls_transport_set_push_function(s->session_, &OriginTlsSession::push);
  gnutls_transport_set_pull_function(s->session_, &OriginTlsSession::pull);
  return s;
}

OriginTlsSession::~OriginTlsSession() {
  if (session_) gnutls_deinit(session_);
}

// Appends every record GnuTLS emits to outbox_ and reports the full size as sent, so GnuTLS never
// sees a short or blocked write.
ssize_t OriginTlsSession::push(gnutls_transport_ptr_t self, const void* data, std::size_t size) {
  return runtime::guarded<ssize_t{-1}>([&]() -> ssize_t {
    auto* s = static_cast<OriginTlsSession*>(self);
    auto* p = static_cast<const std::uint8_t*>(data);
    s->outbox_.insert(s->outbox_.end(), p, p + size);
    return static_cast<ssize_t>(size);
  });
}

// Copies from the unread part of inbox_. With nothing left it sets EAGAIN, which GnuTLS reports as
// GNUTLS_E_AGAIN. For example, with 10 bytes held, 4 already read and size 100, it copies 6; the
// read index then reaches the end, so the buffer is cleared and does not keep consumed bytes.
ssize_t OriginTlsSession::pull(gnutls_transport_ptr_t self, void* data, std::size_t size) {
  auto* s = static_cast<OriginTlsSession*>(self);
  const std::size_t available = s->inbox_.size() - s->inbox_read_;
  if (available == 0) {
    gnutls_transport_set_errno(s->session_, EAGAIN);
    return -1;
  }
  const std::size_t n = std::min(size, available);
  std::memcpy(data, s->inbox_.data() + s->inbox_read_, n);
  s->inbox_read_ += n;
  if (s->inbox_read_ == s->inbox_.size()) {
    s->inbox_.clear();
    s->inbox_read_ = 0;
  }
  return static_cast<ssize_t>(n);
}

// Adds detail to the GnuTLS message: the printed verification status for a rejected certificate,
// or the alert's name for a received alert.
std::string OriginTlsSession::failure_text(int rv) const {
  std::string text = gnutls_strerror(rv);
  if (rv == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
    gnutls_datum_t out{};
    const unsigned status = gnutls_session_get_verify_cert_status(session_);
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
      text += std::string(" ") + reinterpret_cast<const char*>(out.data);
      gnutls_free(out.data);
    }
  } else if (rv == GNUTLS_E_FATAL_ALERT_RECEIVED || rv == GNUTLS_E_WARNING_ALERT_RECEIVED) {
    if (const char* name = gnutls_alert_get_name(gnutls_alert_get(session_))) text += std::string(" ") + name;
  }
  return text;
}

// After success, later calls return true without touching GnuTLS. A false result means the caller
// should send take_outgoing(), feed the peer's reply and call again.
ApiResult<bool> OriginTlsSession::handshake() {
  while (!handshake_done_) {
    const int rv = gnutls_handshake(session_);
    if (rv == GNUTLS_E_SUCCESS) {
      handshake_done_ = true;
    } else if (rv == GNUTLS_E_AGAIN) {
      return false;  // waits for the peer's next records
    } else if (gnutls_error_is_fatal(rv)) {
      return std::unexpected(ApiError::protocol("TLS error: " + failure_text(rv)));
    }
    // Interrupted or a warning alert: go on with what has been fed.
  }
  return true;
}

// Hands over the whole buffer and leaves outbox_ empty, so has_outgoing() turns false.
Bytes OriginTlsSession::take_outgoing() { return std::exchange(outbox_, {}); }

// Appends behind any bytes not yet read, so records keep their order across feeds.
void OriginTlsSession::feed(ByteView records) { inbox_.insert(inbox_.end(), records.begin(), records.end()); }

// gnutls_record_send may take only part of the input. The loop resends the rest until all of it is
// sealed into outbox_.
ApiResult<void> OriginTlsSession::write(ByteView plain) {
  while (!plain.empty()) {
    const ssize_t n = gnutls_record_send(session_, plain.data(), plain.size());
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;  // the push side never blocks
    if (n < 0)
      return std::unexpected(
          ApiError::io(transport::IoError(transport::IoErrorKind::Other, failure_text(int(n)))));
    if (n == 0) return std::unexpected(ApiError::io(transport::IoError(transport::IoErrorKind::WriteZero)));
    // Moves past the bytes sealed so far; a write of 100 bytes sent as 60 then 40 ends after two
    // rounds.
    plain = plain.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// A GNUTLS_E_AGAIN result here means the fed records are used up. Non-fatal errors such as a
// warning alert are retried on the same buffer, and fatal ones become Protocol errors.
ApiResult<OriginTlsSession::ReadResult> OriginTlsSession::read(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t n = gnutls_record_recv(session_, out.data(), out.size());
    if (n > 0) return ReadResult{ReadStatus::Data, static_cast<std::size_t>(n)};
    if (n == 0) return ReadResult{ReadStatus::Closed};
    if (n == GNUTLS_E_AGAIN) return ReadResult{ReadStatus::WouldBlock};
    if (n == GNUTLS_E_INTERRUPTED || !gnutls_error_is_fatal(int(n))) continue;
    return std::unexpected(ApiError::protocol("TLS error: " + failure_text(int(n))));
  }
}

}  // namespace quenvex::client::api
