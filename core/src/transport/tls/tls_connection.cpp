/*
 * Implements the parts of TlsConnection that both roles share: construction, the handshake entry
 * points, plaintext record framing, the key schedule and the handover to TlsAsyncStream. Handshake
 * records are read with exactly the length given in their header. derive_master_secret needs both
 * randoms, which the handshake stores first. into_async_stream is the last call: it needs phase
 * Established and all four key parts, moves the transport out and wipes the key material left in
 * this object.
 */
#include "transport/tls/tls_connection.h"

#include <fmt/format.h>

#include "runtime/async.h"

namespace quenvex::transport::tls {

namespace {

constexpr std::uint8_t kChangeCipherSpecPayload = 0x01;

// Big-endian 16-bit read, used for the record length in the header.
std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

TlsConnection::TlsConnection(std::unique_ptr<Transport> transport, TlsConfig config, runtime::Environment env)
    : transport_(std::move(transport)), config_(std::move(config)), env_(std::move(env)) {}

TlsConnection::~TlsConnection() {
  // Wipes the decoy key held in the config when the connection goes away.
  if (config_.signing_key) crypto::cleanse(*config_.signing_key);
}

TlsResult<TlsConnection> TlsConnection::create(std::unique_ptr<Transport> transport, TlsConfig config,
                                               runtime::Environment env) {
  // A server may run without server_name, but a client may not; the name itself may be empty.
  if (!config.is_server && !config.server_name)
    return std::unexpected(TlsError::config("Client TLS requires server_name in config"));
  return TlsConnection(std::move(transport), std::move(config), std::move(env));
}

asio::awaitable<TlsResult<void>> TlsConnection::handshake() {
  if (config_.is_server) co_return co_await server_handshake();
  co_return co_await client_handshake();
}

asio::awaitable<TlsResult<void>> TlsConnection::handshake_within(runtime::Duration limit) {
  // An empty result means the limit ran out before the handshake finished.
  auto done = co_await runtime::with_timeout(*env_.clock, limit, handshake());
  if (!done) co_return std::unexpected(TlsError::timeout());
  co_return std::move(*done);
}

// --- Plaintext records ------------------------------------------------------

asio::awaitable<TlsResult<void>> TlsConnection::write_record(std::uint8_t content_type, ByteView payload) {
  // Oversized payloads are refused before anything is written, so no partial record reaches the
  // transport.
  if (payload.size() > kMaxHandshakeRecord)
    co_return std::unexpected(TlsError::handshake("Record data exceeds maximum size"));
  // Once into_async_stream has moved the transport away, every record helper reports NotConnected.
  if (!transport_) co_return std::unexpected(TlsError::io(IoError(IoErrorKind::NotConnected, "no stream")));
  // The header is the type, the version bytes 03 03, then the payload length, big-endian.
  Bytes record{content_type, 0x03, 0x03, static_cast<std::uint8_t>(payload.size() >> 8),
               static_cast<std::uint8_t>(payload.size())};
  record.insert(record.end(), payload.begin(), payload.end());
  auto written = co_await transport::write_all(*transport_, record);
  if (!written) co_return std::unexpected(TlsError::io(written.error()));
  co_return TlsResult<void>{};
}

asio::awaitable<TlsResult<Bytes>> TlsConnection::read_record(std::uint8_t expected_type) {
  if (!transport_) co_return std::unexpected(TlsError::io(IoError(IoErrorKind::NotConnected, "no stream")));
  std::array<std::uint8_t, kRecordHeaderLen> header{};
  // Reading exactly the header and then exactly its stated length takes no bytes of the following
  // record from the transport.
  if (auto r = co_await read_exact(*transport_, header); !r)
    co_return std::unexpected(TlsError::io(r.error()));
  // A type mismatch fails before the payload is read.
  if (header[0] != expected_type)
    co_return std::unexpected(TlsError::handshake(
        fmt::format("unexpected record type: expected {:#x}, got {:#x}", expected_type, header[0])));
  // The length comes from two header bytes, so it is at most 65,535.
  Bytes payload(get_u16(header.data() + 3));
  if (auto r = co_await read_exact(*transport_, payload); !r)
    co_return std::unexpected(TlsError::io(r.error()));
  co_return payload;
}

asio::awaitable<TlsResult<void>> TlsConnection::write_handshake_message(std::uint8_t type, ByteView body) {
  // One type byte and then the body; no handshake length field is written.
  Bytes payload{type};
  payload.insert(payload.end(), body.begin(), body.end());
  co_return co_await write_record(kContentHandshake, payload);
}

asio::awaitable<TlsResult<Bytes>> TlsConnection::read_handshake_message(std::uint8_t expected_type) {
  auto payload = co_await read_record(kContentHandshake);
  if (!payload) co_return payload;
  if (payload->empty()) co_return std::unexpected(TlsError::handshake("Empty handshake record"));
  if ((*payload)[0] != expected_type)
    co_return std::unexpected(TlsError::handshake(
        fmt::format("Expected handshake type {:#x}, got {:#x}", expected_type, (*payload)[0])));
  // Strips the type byte so callers see only the body.
  payload->erase(payload->begin());
  co_return payload;
}

asio::awaitable<TlsResult<void>> TlsConnection::read_change_cipher_spec() {
  auto payload = co_await read_record(kContentChangeCipherSpec);
  if (!payload) co_return std::unexpected(payload.error());
  // The payload must be exactly one byte, 0x01.
  if (payload->size() != 1 || (*payload)[0] != kChangeCipherSpecPayload)
    co_return std::unexpected(TlsError::handshake("Invalid ChangeCipherSpec payload"));
  co_return TlsResult<void>{};
}

// --- Key schedule -----------------------------------------------------------

TlsResult<void> TlsConnection::derive_master_secret(ByteView pre_master_secret) {
  if (!client_random_) return std::unexpected(TlsError::invalid_state("client random not available"));
  if (!server_random_) return std::unexpected(TlsError::invalid_state("server random not available"));

  // The master secret seed is the client random then the server random. Key expansion below uses
  // the reverse order.
  Bytes seed(client_random_->begin(), client_random_->end());
  seed.insert(seed.end(), server_random_->begin(), server_random_->end());
  Bytes master = prf_sha256(pre_master_secret, "master secret", seed, kMasterSecretLen);
  master_secret_.set(master);
  // The temporary copy is wiped once it is held in the Secret.
  crypto::cleanse(master);

  seed.assign(server_random_->begin(), server_random_->end());
  seed.insert(seed.end(), client_random_->begin(), client_random_->end());
  Bytes block = prf_sha256(master_secret_.view(), "key expansion", seed, kKeyBlockLen);
  // Key block layout: bytes 0–31 client write key, 32–63 server write key, 64–67 client IV, 68–71
  // server IV.
  const ByteView b(block);
  client_write_key_.set(b.subspan(0, 32));
  server_write_key_.set(b.subspan(32, 32));
  client_write_iv_.set(b.subspan(64, 4));
  server_write_iv_.set(b.subspan(68, 4));
  crypto::cleanse(block);
  return {};
}

VerifyData TlsConnection::compute_finished(std::string_view label) const {
  // Only the randoms that are present are hashed, so a missing one counts as empty.
  crypto::Sha256 randoms;
  if (client_random_) randoms.update(*client_random_);
  if (server_random_) randoms.update(*server_random_);
  const auto digest = randoms.peek();
  // The label makes the client and server Finished values differ; each is 12 bytes.
  const Bytes out = prf_sha256(master_secret_.view(), label, digest, 12);
  VerifyData verify{};
  std::copy(out.begin(), out.end(), verify.begin());
  return verify;
}

TlsConnection::EphemeralKey TlsConnection::new_ephemeral_key() {
  EphemeralKey key;
  crypto::X25519Key fresh{};
  env_.random->fill(fresh);
  // The secret is copied into a self-wiping Secret, then the stack copy is cleansed.
  key.secret.set(fresh);
  crypto::cleanse(fresh);
  key.public_key = crypto::x25519_public_from_private(key.secret.value());
  return key;
}

TlsResult<void> TlsConnection::derive_from_exchange(const EphemeralKey& own,
                                                    const crypto::X25519Key& peer_public) {
  auto shared = crypto::x25519_agree(own.secret.value(), peer_public);
  // An empty result is reported as a small-order peer key, and no keys are derived.
  if (!shared)
    return std::unexpected(TlsError::handshake("X25519 key agreement failed: peer key of small order"));
  auto derived = derive_master_secret(*shared);
  // The shared secret is wiped whether or not the derivation succeeded.
  crypto::cleanse(*shared);
  return derived;
}

// --- Record stream ----------------------------------------------------------

TlsResult<TlsAsyncStream> TlsConnection::into_async_stream() && {
  auto fail = [](const char* text) { return std::unexpected(TlsError::invalid_state(text)); };
  if (phase_ != HandshakePhase::Established)
    return fail("TLS connection must be established before converting to async stream");
  if (!transport_) return fail("No underlying network stream available");
  if (!client_write_key_.has_value()) return fail("client_write_key not derived");
  if (!server_write_key_.has_value()) return fail("server_write_key not derived");
  if (!client_write_iv_.has_value()) return fail("client_write_iv not derived");
  if (!server_write_iv_.has_value()) return fail("server_write_iv not derived");

  const bool server = config_.is_server;
  // Each side seals with its own direction's key and opens with the peer's. A server seals with
  // the server write key and opens with the client write key.
  const auto& seal_key = server ? server_write_key_ : client_write_key_;
  const auto& seal_iv = server ? server_write_iv_ : client_write_iv_;
  const auto& open_key = server ? client_write_key_ : server_write_key_;
  const auto& open_iv = server ? client_write_iv_ : server_write_iv_;
  // The stream sets up its ciphers from these values before they are wiped below.
  TlsAsyncStream stream(std::move(transport_), server, seal_key.value(), seal_iv.value(), open_key.value(),
                        open_iv.value());
  // After the handover this object holds no key material and no transport, so any later record
  // call fails.
  master_secret_.wipe();
  client_write_key_.wipe();
  server_write_key_.wipe();
  client_write_iv_.wipe();
  server_write_iv_.wipe();
  return stream;
}

}  // namespace quenvex::transport::tls
