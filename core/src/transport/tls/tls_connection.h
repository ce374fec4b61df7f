#pragma once
// The decoy TLS handshake, client and server roles. Shaped like TLS 1.2 on
// the wire, but not TLS: the client hides a keyed tag in its random, the
// server proves the same key in its ServerKeyExchange, and the keys come
// from an X25519 exchange through the TLS 1.2 PRF. Records are read with
// exact lengths and never ahead, so the record stream that follows starts
// exactly at the next record.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/environment.h"
#include "transport/connection/transport.h"
#include "transport/tls/handshake_messages.h"
#include "transport/tls/key_schedule.h"
#include "transport/tls/secret.h"
#include "transport/tls/tls_async_stream.h"
#include "transport/tls/tls_config.h"
#include "transport/tls/tls_error.h"

namespace quenvex::transport::tls {

enum class HandshakePhase {
  Start,
  SendingClientHello,
  AwaitServerHello,
  AwaitCertificate,
  KeyExchange,
  Established,
  AwaitClientHello,
  SendingServerHello,
  SendingCertificate,
};

// The deadline the tunnel puts on a carrier's handshake, so a node that
// accepts TCP and stays silent fails over in time.
inline constexpr auto kHandshakeTimeout = std::chrono::seconds(15);

class TlsConnection {
 public:
  // The clock gives the client random's time and the server's tolerance
  // window; the random source every nonce, key and GREASE pick.
  static TlsResult<TlsConnection> create(std::unique_ptr<Transport> transport, TlsConfig config,
                                         runtime::Environment env = {});

  TlsConnection(TlsConnection&&) noexcept = default;
  TlsConnection& operator=(TlsConnection&&) noexcept = default;
  ~TlsConnection();

  // Runs the configured role's flow; on success the phase is Established.
  asio::awaitable<TlsResult<void>> handshake();
  // The same, given up after `limit` with Timeout; the transport's pending
  // operation is cancelled and the connection is to be dropped.
  asio::awaitable<TlsResult<void>> handshake_within(runtime::Duration limit);

  // Moves the transport and the keys into the record stream.
  TlsResult<TlsAsyncStream> into_async_stream() &&;

  // --- Client role ---
  TlsResult<void> verify_server_certificate() const;

  // --- Both roles ---
  // Sets the master secret, both write keys and both write IVs.
  TlsResult<void> derive_master_secret(ByteView pre_master_secret);
  // Verify data over the two randoms (not the transcript). Missing values
  // count as empty.
  VerifyData compute_finished(std::string_view label) const;

  // Plaintext record helpers over the owned transport.
  asio::awaitable<TlsResult<void>> write_record(std::uint8_t content_type, ByteView payload);
  asio::awaitable<TlsResult<Bytes>> read_record(std::uint8_t expected_type);
  asio::awaitable<TlsResult<void>> write_handshake_message(std::uint8_t type, ByteView body);
  asio::awaitable<TlsResult<Bytes>> read_handshake_message(std::uint8_t expected_type);
  asio::awaitable<TlsResult<void>> read_change_cipher_spec();

  // --- Server role ---
  // True when the random's tag matches the key at some whole second within
  // the tolerance window around our clock.
  bool verify_decoy_client_random(const Random& random, ByteView key) const;

  HandshakePhase phase() const { return phase_; }
  const TlsConfig& config() const { return config_; }
  const std::optional<Random>& client_random() const { return client_random_; }
  const std::optional<Random>& server_random() const { return server_random_; }
  const std::optional<Bytes>& peer_certificate() const { return peer_certificate_; }
  bool client_random_verified() const { return client_random_verified_; }

 private:
  TlsConnection(std::unique_ptr<Transport> transport, TlsConfig config, runtime::Environment env);

  asio::awaitable<TlsResult<void>> client_handshake();
  asio::awaitable<TlsResult<void>> server_handshake();
  TlsResult<void> verify_server_key_exchange(ByteView body) const;
  struct EphemeralKey {
    Secret<32> secret;
    crypto::X25519Key public_key{};
  };
  EphemeralKey new_ephemeral_key();
  // X25519 with the peer's key; the shared secret is the pre-master secret.
  TlsResult<void> derive_from_exchange(const EphemeralKey& own, const crypto::X25519Key& peer_public);

  std::unique_ptr<Transport> transport_;
  TlsConfig config_;
  runtime::Environment env_;
  HandshakePhase phase_ = HandshakePhase::Start;
  std::optional<Random> client_random_;
  std::optional<Random> server_random_;
  std::optional<Bytes> peer_certificate_;
  Secret<kMasterSecretLen> master_secret_;
  Secret<32> client_write_key_;
  Secret<32> server_write_key_;
  Secret<4> client_write_iv_;
  Secret<4> server_write_iv_;
  bool client_random_verified_ = false;
};

}  // namespace quenvex::transport::tls
