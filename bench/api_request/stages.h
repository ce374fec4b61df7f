#pragma once
// The tunnelled request taken apart: the core's own pieces called in the
// order its HTTP API client calls them, on a fresh context and a runtime of
// its own, each stage timed.
#include <string>

#include "c_interface_request.h"

namespace bench {

struct Stages {
  double context_ms = 0;     // context built from the JSON, settings read
  double dns_ms = 0;         // resolve_host through tunnels (opens the carrier connection)
  double tunnel_ms = 0;      // open_tunnel to the API host's port 443 (pooled connection)
  double tls_config_ms = 0;  // trust store and CA file loaded, priority parsed
  double tls_ms = 0;         // TLS handshake with the origin inside the tunnel
  double request_ms = 0;     // request written, whole answer read and decoded
  double teardown_ms = 0;    // pool cleared, posted teardown run, runtime gone
  double total_ms = 0;
  // Not part of the request: the same lookup again with an empty cache over
  // the carrier connection still open, i.e. DNS without the connection setup.
  double dns_open_connection_ms = 0;
};

// Throws std::runtime_error naming the stage that failed.
Stages cold_request_stages(const NodeAccess& node, const char* carrier, const std::string& path);

}  // namespace bench
