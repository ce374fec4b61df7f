#pragma once
// The baseline: the origin reached without tunnels by an in-process GnuTLS
// client. Every request is a fresh TCP connect, a full TLS handshake
// (certificate and name checked) and one HTTP/1.1 GET with
// "Connection: close", read until the origin closes.
#include <gnutls/gnutls.h>

#include <cstdint>
#include <string>

namespace bench {

struct DirectStages {
  double connect_ms = 0;    // TCP connect
  double handshake_ms = 0;  // TLS handshake, certificate and name checked
  double request_ms = 0;    // request written, answer read until the close
};

class DirectHttps {
 public:
  // Trust as the core sets it up: the system's roots plus `extra_ca_file`,
  // loaded once (a client that connects again keeps its credentials).
  // Throws std::runtime_error when they cannot be loaded.
  DirectHttps(const std::string& extra_ca_file, std::string host, std::uint16_t port);
  ~DirectHttps();
  DirectHttps(const DirectHttps&) = delete;
  DirectHttps& operator=(const DirectHttps&) = delete;

  // The HTTP status of GET `path`, each stage's time in `stages` when given;
  // throws std::runtime_error on any failure.
  int get(const std::string& path, DirectStages* stages = nullptr) const;

 private:
  std::string host_;
  std::uint16_t port_;
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_priority_t priority_ = nullptr;
};

}  // namespace bench
