/*
 * Times a direct HTTPS GET to an origin on loopback with GnuTLS. DirectHttps loads the trust roots
 * and the priority string once, when it is constructed. Each get opens a new TCP socket and a new
 * client session, both held by scope-bound wrappers so they are released on any throw. get records
 * the connect, the handshake and the send-to-close read as laps in DirectStages, then parses the
 * status line of the collected bytes. check turns any negative GnuTLS code into
 * std::runtime_error.
 */
#include "direct_https.h"


#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "lap.h"

namespace bench {
namespace {

// The core's origin priority, so both sides negotiate the same suite.
constexpr const char* kPriority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// GnuTLS signals failure with negative codes, so zero and positive results (such as byte counts)
// pass through.
void check(int rv, const char* what) {
  if (rv < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rv));
}

class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is closed here because a constructor that throws never runs the destructor.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect to the origin failed");
    }
  }
  ~Socket() { ::close(fd_); }
  // Copying is deleted so each descriptor is closed exactly once.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Owns one client session, which is deinitialised on scope exit, so a failed handshake, send or
// read still frees it.
class Session {
 public:
  Session() { check(gnutls_init(&session_, GNUTLS_CLIENT), "gnutls_init"); }
  ~Session() { gnutls_deinit(session_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  gnutls_session_t get() const { return session_; }

 private:
  gnutls_session_t session_ = nullptr;
};

// Takes the three characters after "HTTP/1.1 ". For "HTTP/1.1 200 OK", the substring at offset 9,
// length 3, is "200". Fewer than 12 bytes or a missing "HTTP/" prefix throws, and std::stoi throws
// when no digits lead.
int status_of(const std::string& response) {
  // "HTTP/1.1 200 OK"
  if (response.size() < 12 || response.compare(0, 5, "HTTP/") != 0)
    throw std::runtime_error("not an HTTP response");
  return std::stoi(response.substr(9, 3));
}

}  // namespace

// The system roots load first and the PEM file is added on top. Any failing step throws before the
// priority cache is built.
DirectHttps::DirectHttps(const std::string& extra_ca_file, std::string host, std::uint16_t port)
    : host_(std::move(host)), port_(port) {
  check(gnutls_certificate_allocate_credentials(&credentials_), "credentials");
  check(gnutls_certificate_set_x509_system_trust(credentials_), "system trust store");
  check(gnutls_certificate_set_x509_trust_file(credentials_, extra_ca_file.c_str(), GNUTLS_X509_FMT_PEM),
        "extra CA file");
  check(gnutls_priority_init(&priority_, kPriority, nullptr), "priority");
}

DirectHttps::~DirectHttps() {
  gnutls_priority_deinit(priority_);
  gnutls_certificate_free_credentials(credentials_);
}

int DirectHttps::get(const std::string& path, DirectStages* stages) const {
  DirectStages ignored;
  // A null stages pointer is pointed at a local throwaway, so the timing lines below need no
  // branches.
  auto& times = stages ? *stages : ignored;
  // The lap starts before the socket exists, so connect_ms covers socket creation as well as the
  // connect.
  Lap lap;
  Socket socket(port_);
  times.connect_ms = lap.next();
  Session session;
  auto s = session.get();
  check(gnutls_priority_set(s, priority_), "priority");
  check(gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, credentials_), "credentials");
  check(gnutls_server_name_set(s, GNUTLS_NAME_DNS, host_.data(), host_.size()), "server name");
  // Verification is tied to host_, so a certificate for any other name fails the handshake below.
  gnutls_session_set_verify_cert(s, host_.c_str(), 0);
  // ALPN offers only "http/1.1" (8 bytes), matching the hand-built HTTP/1.1 request.
  gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>("http/1.1")), 8};
  check(gnutls_alpn_set_protocols(s, &alpn, 1, 0), "alpn");
  gnutls_transport_set_int(s, socket.fd());
  int rv;
  // Non-fatal codes such as GNUTLS_E_AGAIN repeat the handshake. The first fatal code leaves the
  // loop, and check throws on it.
  do {
    rv = gnutls_handshake(s);
  } while (rv < 0 && gnutls_error_is_fatal(rv) == 0);
  check(rv, "handshake");
  times.handshake_ms = lap.next();

  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host_ +
                              "\r\nUser-Agent: bench\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  // A send may write only part of the buffer, so the loop advances by each count until every byte
  // is out.
  for (std::size_t sent = 0; sent < request.size();) {
    auto n = gnutls_record_send(s, request.data() + sent, request.size() - sent);
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
    check(static_cast<int>(n), "send");
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buf[8192];
  for (;;) {
    auto n = gnutls_record_recv(s, buf, sizeof buf);
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
    // With Connection: close the origin ends the stream, so both a zero read and a close without
    // close_notify count as the end of the answer.
    if (n == 0 || n == GNUTLS_E_PREMATURE_TERMINATION) break;
    check(static_cast<int>(n), "recv");
    response.append(buf, static_cast<std::size_t>(n));
  }
  times.request_ms = lap.next();
  return status_of(response);
}

}  // namespace bench
