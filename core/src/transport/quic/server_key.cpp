/*
 * Derives the server's Ed25519 seed as HMAC-SHA256 of its signing key over a fixed label, and the
 * public key from that seed.
 */
#include "transport/quic/server_key.h"

#include "transport/peer_constants.h"

namespace quenvex::transport::quic {

crypto::Ed25519Seed derive_server_seed(ByteView server_key) {
  return crypto::hmac_sha256(server_key, as_bytes(kQuicServerKeyLabel));
}

crypto::Ed25519PublicKey derive_server_public_key(ByteView server_key) {
  auto seed = derive_server_seed(server_key);
  auto pub = crypto::ed25519_public_from_seed(seed);
  // The seed is secret material, so it is wiped once the public key has been computed.
  crypto::cleanse(seed);
  return pub;
}

}  // namespace quenvex::transport::quic
