#pragma once
// The QUIC server's Ed25519 identity, derived from its 32-byte signing key:
// seed = HMAC-SHA256(signing key, server-key label), then RFC 8032 key
// generation. The testbed node derives its certificate key the same way.
#include "crypto/bytes.h"
#include "crypto/crypto.h"

namespace quenvex::transport::quic {

crypto::Ed25519Seed derive_server_seed(ByteView server_key);
crypto::Ed25519PublicKey derive_server_public_key(ByteView server_key);

}  // namespace quenvex::transport::quic
