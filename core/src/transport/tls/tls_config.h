#pragma once
// How one decoy TLS connection is made. The tunnel builds one per carrier
// connection: the server's decoy SNI and key, client role, decoy on.
#include <optional>
#include <string>

#include "crypto/bytes.h"

namespace quenvex::transport::tls {

struct TlsConfig {
  // Host name of the connection; the HTTP/2 authority. Present, may be empty.
  std::optional<std::string> server_name;
  // The server's 32-byte decoy key. Secret: never logged.
  std::optional<Bytes> signing_key;
  bool is_server = false;
  // Run verify_server_certificate after the Certificate.
  bool verify_certificate = false;
  // Tagged client random, fixed SNI host, authenticated ServerKeyExchange.
  bool decoy = true;
  // RFC 8701 values in the ClientHello.
  bool grease = false;
};

}  // namespace quenvex::transport::tls
