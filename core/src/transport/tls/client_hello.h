#pragma once
// The client role's first message: a tagged random in decoy mode, the fixed
// suites and extensions, GREASE when configured.
#include "runtime/environment.h"
#include "transport/tls/handshake_messages.h"
#include "transport/tls/tls_config.h"
#include "transport/tls/tls_error.h"

namespace quenvex::transport::tls {

// The clock gives the tag's second; the random source the nonce (or the
// whole random without a key) and every GREASE pick.
TlsResult<ClientHello> build_client_hello(const TlsConfig& config, const runtime::Environment& env);

}  // namespace quenvex::transport::tls
