// The server role: what a proxy node runs against the client flow. The
// tunnel never selects it; the testbed node and the tests do.
#include <algorithm>

#include "transport/peer_constants.h"
#include "transport/tls/tls_connection.h"

namespace quenvex::transport::tls {

bool TlsConnection::verify_decoy_client_random(const Random& random, ByteView key) const {
  DecoyNonce nonce{};
  // The first nonce.size() bytes of the random are the nonce, and bytes 16 to 31 are the tag.
  std::copy_n(random.begin(), nonce.size(), nonce.begin());
  const ByteView tag(random.data() + 16, 16);
  // With a tolerance of T seconds, 2T + 1 candidate tags are computed around this reading.
  const auto now = static_cast<std::int64_t>(env_.clock->unix_seconds());
  bool found = false;
  // Every second of the window is tried, so the time taken does not tell
  // how far off the client's clock was.
  for (std::int64_t t = now - kDecoyToleranceSeconds; t <= now + kDecoyToleranceSeconds; ++t) {
    // Seconds before zero cannot be given as an unsigned time and are passed over.
    if (t < 0) continue;
    const auto candidate = decoy_random_tag(key, static_cast<std::uint64_t>(t), nonce);
    // Bitwise OR keeps scanning after a match instead of stopping early.
    found |= crypto::constant_time_equal(candidate, tag);
  }
  return found;
}

asio::awaitable<TlsResult<void>> TlsConnection::server_handshake() {
  phase_ = HandshakePhase::AwaitClientHello;
  // The ClientHello arrives as one whole handshake record and is parsed from its payload.
  auto hello_body = co_await read_record(kContentHandshake);
  if (!hello_body) co_return std::unexpected(hello_body.error());
  auto hello = parse_client_hello(*hello_body);
  if (!hello) co_return std::unexpected(hello.error());
  // Kept whether or not the tag is checked, because the key schedule and the Finished values need
  // it.
  client_random_ = hello->random;
  // Without the decoy flag or a key, any ClientHello is accepted and client_random_verified_ stays
  // false.
  if (config_.decoy && config_.signing_key) {
    if (!verify_decoy_client_random(hello->random, *config_.signing_key)) {
      // Framed again as received, so the caller can hand the connection on.
      Bytes record{kContentHandshake, 0x03, 0x03, static_cast<std::uint8_t>(hello_body->size() >> 8),
                   static_cast<std::uint8_t>(hello_body->size())};
      record.insert(record.end(), hello_body->begin(), hello_body->end());
      co_return std::unexpected(TlsError::decoy_relay(std::move(record)));
    }
    // Decides below whether the ServerKeyExchange carries the key proof.
    client_random_verified_ = true;
  }

  phase_ = HandshakePhase::SendingServerHello;
  ServerHello server_hello;
  // The fresh server random is kept, because both randoms feed the key schedule and the Finished
  // values.
  env_.random->fill(server_hello.random);
  server_hello.cipher_suite = 0x002F;
  server_random_ = server_hello.random;
  if (auto r = co_await write_record(kContentHandshake, serialize_server_hello(server_hello)); !r)
    co_return r;

  phase_ = HandshakePhase::SendingCertificate;
  // The same fixed certificate is sent every time, as a one-entry chain.
  const Bytes certificate(kDecoyCertificate.begin(), kDecoyCertificate.end());
  auto chain = serialize_certificate(std::span(&certificate, 1));
  if (!chain) co_return std::unexpected(chain.error());
  if (auto r = co_await write_record(kContentHandshake, *chain); !r) co_return r;

  phase_ = HandshakePhase::KeyExchange;
  const auto own = new_ephemeral_key();
  Bytes ske(kSkeParamsPrefix.begin(), kSkeParamsPrefix.end());
  ske.insert(ske.end(), own.public_key.begin(), own.public_key.end());
  if (client_random_verified_ && config_.signing_key) {
    // The tag covers the key-exchange parameters and both randoms, tying it to this handshake.
    const auto tag = ske_tag(*config_.signing_key, ske, *client_random_, *server_random_);
    ske.insert(ske.end(), tag.begin(), tag.end());
  }
  if (auto r = co_await write_handshake_message(kServerKeyExchange, ske); !r) co_return r;
  // ServerHelloDone has an empty body.
  if (auto r = co_await write_handshake_message(kServerHelloDone, {}); !r) co_return r;

  auto key_exchange = co_await read_handshake_message(kClientKeyExchange);
  if (!key_exchange) co_return std::unexpected(key_exchange.error());
  // The body must start with the length byte 0x20 and be longer than 32 bytes, so the 32-byte copy
  // below stays in bounds. Any bytes past the key are ignored.
  if (key_exchange->size() <= 32 || (*key_exchange)[0] != 0x20)
    co_return std::unexpected(TlsError::handshake("Invalid ClientKeyExchange length"));
  crypto::X25519Key client_public{};
  std::copy_n(key_exchange->begin() + 1, 32, client_public.begin());
  if (auto r = derive_from_exchange(own, client_public); !r) co_return r;

  // The client sends ChangeCipherSpec and then Finished, and the server answers with its own pair
  // in the same order.
  if (auto r = co_await read_change_cipher_spec(); !r) co_return r;
  auto finished = co_await read_handshake_message(kFinished);
  if (!finished) co_return std::unexpected(finished.error());
  // Verify data depends only on the randoms and the master secret, and it is compared in constant
  // time.
  if (!crypto::constant_time_equal(*finished, compute_finished("client finished")))
    co_return std::unexpected(TlsError::handshake("Client Finished verification failed"));
  if (auto r = co_await write_record(kContentChangeCipherSpec, std::array<std::uint8_t, 1>{0x01}); !r)
    co_return r;
  if (auto r = co_await write_handshake_message(kFinished, compute_finished("server finished")); !r)
    co_return r;
  // into_async_stream accepts the connection only from this phase on.
  phase_ = HandshakePhase::Established;
  co_return TlsResult<void>{};
}

}  // namespace quenvex::transport::tls
