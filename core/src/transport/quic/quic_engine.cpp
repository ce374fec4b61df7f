#include "transport/quic/quic_engine.h"

#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "runtime/guarded.h"
#include "transport/quic/close_text.h"
#include "transport/quic/send_queue.h"
#include "transport/quic/server_verifier.h"

namespace quenvex::transport::quic {

namespace {

struct StreamState {
  RecvQueue recv;
  bool fin_received = false;
  std::optional<std::uint64_t> reset_by_peer;    // RESET_STREAM code
  std::optional<std::uint64_t> stopped_by_peer;  // STOP_SENDING code
  SendQueue send;
  bool fin_queued = false;
  bool fin_sent = false;
  bool abandoned = false;  // we reset it: nothing more goes out
  bool unread = false;     // we stopped reading: arrivals are dropped
  bool closed = false;     // ngtcp2 is done with it
  bool released = false;   // the application is done with it
};

constexpr std::string_view kRandomFailed = "random source failed";

}  // namespace

struct QuicEngine::State {
  State(std::shared_ptr<runtime::Clock> c, std::shared_ptr<runtime::RandomSource> r, Role ro);
  ~State() {
    if (conn != nullptr) ngtcp2_conn_del(conn);
    if (tls != nullptr) gnutls_deinit(tls);
  }

  std::shared_ptr<runtime::Clock> clock;
  std::shared_ptr<runtime::RandomSource> random;
  Role role;
  ngtcp2_conn* conn = nullptr;
  gnutls_session_t tls = nullptr;
  ngtcp2_crypto_conn_ref conn_ref{};
  ngtcp2_path_storage path{};
  std::shared_ptr<const CarrierServerVerifier> verifier;
  ClientHelloGate* gate = nullptr;
  std::optional<std::string> refusal;
  std::map<std::int64_t, StreamState> streams;
  std::optional<ngtcp2_connection_close_error> pending_close;
  bool handshake_done = false;
  bool closed = false;
  bool random_failed = false;
  std::string error_text;
  std::uint64_t datagrams_sent = 0;
  std::uint64_t lost_on_closed_streams = 0;
  std::function<void()> on_change;

  void notify() {
    if (on_change) on_change();
  }
  ngtcp2_tstamp now() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock->now().time_since_epoch());
    return static_cast<ngtcp2_tstamp>(ns.count());
  }
  bool ended() const { return conn == nullptr || closed || pending_close.has_value(); }
  StreamState* stream(std::int64_t id) {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : &it->second;
  }

  void fill_random(std::uint8_t* dest, std::size_t len);
  bool random_broke();
  ngtcp2_cid random_cid(std::size_t len);
  ngtcp2_callbacks callbacks() const;
  void prepare_start(const ngtcp2_addr& local, const ngtcp2_addr& remote, gnutls_session_t session,
                     ngtcp2_settings& settings, ngtcp2_transport_params& params);
  int finish_start(int rv);
  void fail(int liberr);
  std::string describe_failure(int liberr);
  std::pair<std::int64_t, StreamState*> next_sendable(const std::vector<std::int64_t>& skip);
  PacketBatch write_close(std::span<std::uint8_t> out, ngtcp2_tstamp ts);
  void write_streams(std::span<std::uint8_t> out, std::size_t max_packets, ngtcp2_tstamp ts,
                     PacketBatch& batch);
  void give_back_credit(std::int64_t id, std::size_t len);
  void erase_if_done(std::int64_t id);

 private:
  // ngtcp2's and GnuTLS's calls into the engine: each casts, runs the member
  // under a guard and maps failure to the library's code.
  struct Trampolines;

  int on_stream_data(std::int64_t id, std::uint32_t flags, const std::uint8_t* data,
                     std::size_t len);
  int on_acked(std::int64_t id, std::uint64_t len);
  int on_stream_close(std::int64_t id);
  int on_stream_reset(std::int64_t id, std::uint64_t code);
  int on_handshake_completed();
  int on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen);
  int on_extend();
  int verify_peer(gnutls_session_t session);
  int on_client_hello(const gnutls_datum_t* message);
  int after_client_hello();

 public:
  void install_tls_hooks();
};

struct QuicEngine::State::Trampolines {
  static State* self(void* user_data) { return static_cast<State*>(user_data); }
  static State* self(gnutls_session_t session) {
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    return self(ref->user_data);
  }

  static int recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t,
                              const std::uint8_t* data, std::size_t len, void* ud, void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(ud)->on_stream_data(id, flags, data, len); });
  }
  static int acked(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t len, void* ud,
                   void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>([&] { return self(ud)->on_acked(id, len); });
  }
  static int stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* ud,
                          void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>([&] { return self(ud)->on_stream_close(id); });
  }
  static int stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code,
                          void* ud, void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(ud)->on_stream_reset(id, code); });
  }
  static int handshake_completed(ngtcp2_conn*, void* ud) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>([&] { return self(ud)->on_handshake_completed(); });
  }
  static int extend(ngtcp2_conn*, std::uint64_t, void* ud) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>([&] { return self(ud)->on_extend(); });
  }
  static int extend_stream(ngtcp2_conn*, std::int64_t, std::uint64_t, void* ud, void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>([&] { return self(ud)->on_extend(); });
  }
  static int new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen,
                     void* ud) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(ud)->on_new_cid(cid, token, cidlen); });
  }
  // No error return here: fill_random fails closed by itself.
  static void rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx* ctx) {
    self(ctx->native_handle)->fill_random(dest, len);
  }
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) {
    return runtime::guarded<static_cast<ngtcp2_conn*>(nullptr)>([&] { return self(ref->user_data)->conn; });
  }
  static int verify(gnutls_session_t session) {
    return runtime::guarded<GNUTLS_E_CERTIFICATE_ERROR>([&] { return self(session)->verify_peer(session); });
  }
  static int client_hello(gnutls_session_t session, unsigned, unsigned, unsigned,
                          const gnutls_datum_t* message) {
    return runtime::guarded<GNUTLS_E_INTERNAL_ERROR>(
        [&] { return self(session)->on_client_hello(message); });
  }
  static int post_client_hello(gnutls_session_t session) {
    return runtime::guarded<GNUTLS_E_INTERNAL_ERROR>([&] { return self(session)->after_client_hello(); });
  }
};

QuicEngine::State::State(std::shared_ptr<runtime::Clock> c, std::shared_ptr<runtime::RandomSource> r,
                         Role ro)
    : clock(std::move(c)), random(std::move(r)), role(ro) {
  conn_ref.get_conn = Trampolines::get_conn;
  conn_ref.user_data = this;
}

// The random source must not fail silently: on a failure ngtcp2 gets zeros,
// which the engine never lets out (random_broke() closes the connection
// before the next packet is handed over).
void QuicEngine::State::fill_random(std::uint8_t* dest, std::size_t len) {
  const bool ok = runtime::guarded<false>([&] {
    random->fill(std::span<std::uint8_t>(dest, len));
    return true;
  });
  if (!ok) {
    std::memset(dest, 0, len);
    random_failed = true;
  }
}

bool QuicEngine::State::random_broke() {
  if (!random_failed) return false;
  if (!closed) {
    closed = true;
    pending_close.reset();
    error_text = kRandomFailed;
    notify();
  }
  return true;
}

ngtcp2_cid QuicEngine::State::random_cid(std::size_t len) {
  ngtcp2_cid cid{};
  cid.datalen = len;
  fill_random(cid.data, len);
  return cid;
}

ngtcp2_callbacks QuicEngine::State::callbacks() const {
  const bool client = role == Role::Client;
  return ngtcp2_callbacks{
      .client_initial = client ? ngtcp2_crypto_client_initial_cb : nullptr,
      .recv_client_initial = client ? nullptr : ngtcp2_crypto_recv_client_initial_cb,
      .recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb,
      .handshake_completed = Trampolines::handshake_completed,
      .encrypt = ngtcp2_crypto_encrypt_cb,
      .decrypt = ngtcp2_crypto_decrypt_cb,
      .hp_mask = ngtcp2_crypto_hp_mask_cb,
      .recv_stream_data = Trampolines::recv_stream_data,
      .acked_stream_data_offset = Trampolines::acked,
      .stream_close = Trampolines::stream_close,
      .recv_retry = client ? ngtcp2_crypto_recv_retry_cb : nullptr,
      .extend_max_local_streams_bidi = Trampolines::extend,
      .rand = Trampolines::rand,
      .get_new_connection_id = Trampolines::new_cid,
      .update_key = ngtcp2_crypto_update_key_cb,
      .stream_reset = Trampolines::stream_reset,
      .extend_max_stream_data = Trampolines::extend_stream,
      .delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb,
      .delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb,
      .get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb,
      // Not stream_stop_sending: ngtcp2 0.12 calls it for our own
      // STOP_SENDING, never for the peer's.
      .version_negotiation = ngtcp2_crypto_version_negotiation_cb,
  };
}

void QuicEngine::State::install_tls_hooks() {
  gnutls_session_set_ptr(tls, &conn_ref);
  if (role == Role::Client) {
    gnutls_session_set_verify_function(tls, Trampolines::verify);
  } else if (gate != nullptr) {
    gnutls_handshake_set_hook_function(tls, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_PRE,
                                       Trampolines::client_hello);
    gnutls_handshake_set_post_client_hello_function(tls, Trampolines::post_client_hello);
  }
}

// What both roles do before creating the connection.
void QuicEngine::State::prepare_start(const ngtcp2_addr& local, const ngtcp2_addr& remote,
                                      gnutls_session_t session, ngtcp2_settings& settings,
                                      ngtcp2_transport_params& params) {
  tls = session;
  install_tls_hooks();
  ngtcp2_path_storage_init(&path, local.addr, local.addrlen, remote.addr, remote.addrlen, nullptr);
  choose_settings(settings, now());
  settings.rand_ctx.native_handle = this;
  choose_transport_params(params, role);
}

// And after: the library's answer, and the TLS session handed over.
int QuicEngine::State::finish_start(int rv) {
  if (rv == 0 && random_failed) {
    ngtcp2_conn_del(conn);
    rv = NGTCP2_ERR_CALLBACK_FAILURE;
    error_text = kRandomFailed;
    conn = nullptr;
    return rv;
  }
  if (rv != 0) {
    conn = nullptr;
    error_text = ngtcp2_strerror(rv);
    return rv;
  }
  ngtcp2_conn_set_tls_native_handle(conn, tls);
  return 0;
}

int QuicEngine::State::verify_peer(gnutls_session_t session) {
  if (!verifier) return GNUTLS_E_CERTIFICATE_ERROR;
  refusal = verifier->check(session);
  return refusal ? GNUTLS_E_CERTIFICATE_ERROR : 0;
}

int QuicEngine::State::on_client_hello(const gnutls_datum_t* message) {
  gate->seen(ByteView(message->data, message->size));
  return 0;
}

int QuicEngine::State::after_client_hello() {
  return gate->accept() ? 0 : GNUTLS_E_UNRECOGNIZED_NAME;
}

std::string QuicEngine::State::describe_failure(int liberr) {
  switch (liberr) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING: {
      ngtcp2_connection_close_error peer;
      ngtcp2_conn_get_connection_close_error(conn, &peer);
      return describe_peer_close(peer);
    }
    case NGTCP2_ERR_CRYPTO: {
      if (refusal) return *refusal;
      const int tls_error = ngtcp2_conn_get_tls_error(conn);
      if (tls_error != 0) return fmt::format("TLS handshake failed: {}", gnutls_strerror(tls_error));
      return "TLS handshake failed";
    }
    case NGTCP2_ERR_IDLE_CLOSE:
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
      return "timed out";
    case NGTCP2_ERR_DROP_CONN:
      return "connection dropped";
    default:
      return ngtcp2_strerror(liberr);
  }
}

void QuicEngine::State::fail(int liberr) {
  if (closed || pending_close) return;
  error_text = describe_failure(liberr);
  switch (liberr) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING:
    case NGTCP2_ERR_IDLE_CLOSE:
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
    case NGTCP2_ERR_DROP_CONN:
      closed = true;  // nothing more may be sent
      break;
    default: {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      if (liberr == NGTCP2_ERR_CRYPTO) {
        ngtcp2_connection_close_error_set_transport_error_tls_alert(
            &ccerr, ngtcp2_conn_get_tls_alert(conn), nullptr, 0);
      } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
      }
      pending_close = ccerr;
    }
  }
  notify();
}

std::pair<std::int64_t, StreamState*> QuicEngine::State::next_sendable(
    const std::vector<std::int64_t>& skip) {
  for (auto& [id, s] : streams) {
    if (s.stopped_by_peer || s.reset_by_peer || s.abandoned) continue;
    const bool has_work = s.send.unsent_bytes() > 0 || (s.fin_queued && !s.fin_sent);
    if (!has_work) continue;
    if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
    return {id, &s};
  }
  return {-1, nullptr};
}

PacketBatch QuicEngine::State::write_close(std::span<std::uint8_t> out, ngtcp2_tstamp ts) {
  closed = true;
  ngtcp2_pkt_info pi{};
  const auto n = ngtcp2_conn_write_connection_close(
      conn, nullptr, &pi, out.data(), std::min(out.size(), ngtcp2_conn_get_path_max_tx_udp_payload_size(conn)),
      &*pending_close, ts);
  pending_close.reset();
  notify();
  if (n <= 0) return {};
  return {static_cast<std::size_t>(n), static_cast<std::size_t>(n), 1};
}

void QuicEngine::State::write_streams(std::span<std::uint8_t> out, std::size_t max_packets,
                                      ngtcp2_tstamp ts, PacketBatch& batch) {
  const std::size_t packet_size = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
  std::vector<std::int64_t> blocked;
  while (batch.packets < max_packets && out.size() - batch.bytes >= packet_size) {
    auto [id, s] = next_sendable(blocked);
    std::array<ngtcp2_vec, 16> vec{};
    std::size_t vcount = 0;
    std::uint64_t offered = 0;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    if (s != nullptr) {
      vcount = s->send.unsent(vec.data(), vec.size());
      for (std::size_t i = 0; i < vcount; ++i) offered += vec[i].len;
      flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
      if (s->fin_queued) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize accepted = -1;
    ngtcp2_pkt_info pi{};
    const auto n = ngtcp2_conn_writev_stream(conn, nullptr, &pi, out.data() + batch.bytes,
                                             packet_size, &accepted, flags, id, vec.data(),
                                             vcount, ts);
    if (s != nullptr && accepted >= 0) {
      s->send.mark_sent(static_cast<std::uint64_t>(accepted));
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) &&
          static_cast<std::uint64_t>(accepted) == offered) {
        s->fin_sent = true;
      }
    }
    if (n < 0) {
      if (n == NGTCP2_ERR_WRITE_MORE) continue;
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
          n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        blocked.push_back(id);
        continue;
      }
      fail(static_cast<int>(n));
      break;
    }
    if (n == 0) break;
    const auto size = static_cast<std::size_t>(n);
    if (batch.segment == 0) batch.segment = size;
    if (size > batch.segment) break;  // cannot happen: a batch never grows
    batch.bytes += size;
    ++batch.packets;
    ++datagrams_sent;
    if (size < batch.segment || size < packet_size) break;
  }
}

void QuicEngine::State::give_back_credit(std::int64_t id, std::size_t len) {
  if (conn == nullptr || closed) return;
  ngtcp2_conn_extend_max_stream_offset(conn, id, len);
  ngtcp2_conn_extend_max_offset(conn, len);
}

void QuicEngine::State::erase_if_done(std::int64_t id) {
  auto it = streams.find(id);
  if (it != streams.end() && it->second.closed && it->second.released) streams.erase(it);
}

int QuicEngine::State::on_stream_data(std::int64_t id, std::uint32_t flags,
                                      const std::uint8_t* data, std::size_t len) {
  StreamState& s = streams[id];
  if (len > 0 && !s.released && !s.unread) {
    s.recv.push(ByteView(data, len));
  } else if (len > 0) {
    give_back_credit(id, len);  // nobody will read it
  }
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s.fin_received = true;
  notify();
  return 0;
}

int QuicEngine::State::on_acked(std::int64_t id, std::uint64_t len) {
  if (StreamState* s = stream(id)) s->send.ack(len);
  notify();
  return 0;
}

int QuicEngine::State::on_stream_close(std::int64_t id) {
  lost_on_closed_streams += ngtcp2_conn_get_stream_loss_count(conn, id);
  if (StreamState* s = stream(id)) {
    s->closed = true;
    erase_if_done(id);
  }
  notify();
  return 0;
}

int QuicEngine::State::on_stream_reset(std::int64_t id, std::uint64_t code) {
  streams[id].reset_by_peer = code;
  notify();
  return 0;
}

int QuicEngine::State::on_handshake_completed() {
  handshake_done = true;
  notify();
  return 0;
}

int QuicEngine::State::on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen) {
  fill_random(cid->data, cidlen);
  cid->datalen = cidlen;
  fill_random(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  return random_failed ? NGTCP2_ERR_CALLBACK_FAILURE : 0;
}

int QuicEngine::State::on_extend() {
  notify();
  return 0;
}

// ---------------------------------------------------------------------------

QuicEngine::QuicEngine(std::shared_ptr<runtime::Clock> clock,
                       std::shared_ptr<runtime::RandomSource> random, Role role)
    : state_(std::make_unique<State>(std::move(clock), std::move(random), role)) {}

QuicEngine::~QuicEngine() = default;

void QuicEngine::set_change_hook(std::function<void()> hook) { state_->on_change = std::move(hook); }

int QuicEngine::start_client(const ngtcp2_addr& local, const ngtcp2_addr& remote,
                             gnutls_session_t tls,
                             std::shared_ptr<const CarrierServerVerifier> verifier) {
  State& s = *state_;
  s.verifier = std::move(verifier);
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  s.prepare_start(local, remote, tls, settings, params);
  const ngtcp2_cid dcid = s.random_cid(18);
  const ngtcp2_cid scid = s.random_cid(17);
  const ngtcp2_callbacks cbs = s.callbacks();
  const int rv = s.finish_start(ngtcp2_conn_client_new(&s.conn, &dcid, &scid, &s.path.path,
                                                       NGTCP2_PROTO_VER_V1, &cbs, &settings,
                                                       &params, nullptr, &s));
  if (rv == 0) ngtcp2_conn_set_keep_alive_timeout(s.conn, kKeepAlive);
  return rv;
}

int QuicEngine::start_server(const ngtcp2_addr& local, const ngtcp2_addr& remote,
                             const ngtcp2_pkt_hd& hd, gnutls_session_t tls, ClientHelloGate* gate) {
  State& s = *state_;
  s.gate = gate;
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  s.prepare_start(local, remote, tls, settings, params);
  params.original_dcid = hd.dcid;
  const ngtcp2_cid scid = s.random_cid(18);
  const ngtcp2_callbacks cbs = s.callbacks();
  return s.finish_start(ngtcp2_conn_server_new(&s.conn, &hd.scid, &scid, &s.path.path, hd.version,
                                               &cbs, &settings, &params, nullptr, &s));
}

void QuicEngine::receive(ByteView datagram) {
  State& s = *state_;
  if (s.ended()) return;
  ngtcp2_pkt_info pi{};
  const int rv = ngtcp2_conn_read_pkt(s.conn, &s.path.path, &pi, datagram.data(), datagram.size(),
                                      s.now());
  if (s.random_broke()) return;
  if (rv != 0) s.fail(rv);
}

PacketBatch QuicEngine::write_batch(std::span<std::uint8_t> out, std::size_t max_packets) {
  State& s = *state_;
  if (s.conn == nullptr || s.closed || s.random_broke()) return {};
  const ngtcp2_tstamp ts = s.now();
  if (s.pending_close) return s.write_close(out, ts);
  PacketBatch batch;
  s.write_streams(out, max_packets, ts, batch);
  if (s.random_broke()) return {};  // what was written may hold zeros for random bytes
  // Pace only once the handshake has measured the path: before that the
  // pacer works from the 333 ms initial RTT and would hold a tunnel's first
  // packet back for tens of milliseconds on any path.
  if (s.handshake_done) ngtcp2_conn_update_pkt_tx_time(s.conn, ts);
  return batch;
}

std::size_t QuicEngine::max_packet_size() const {
  const State& s = *state_;
  return s.conn ? ngtcp2_conn_get_path_max_tx_udp_payload_size(s.conn) : NGTCP2_MAX_UDP_PAYLOAD_SIZE;
}

runtime::Instant QuicEngine::expiry() const {
  const State& s = *state_;
  if (s.conn == nullptr || s.closed) return runtime::Instant::max();
  const ngtcp2_tstamp t = ngtcp2_conn_get_expiry(s.conn);
  if (t == UINT64_MAX) return runtime::Instant::max();
  return runtime::Instant(std::chrono::duration_cast<runtime::Duration>(std::chrono::nanoseconds(t)));
}

void QuicEngine::handle_expiry() {
  State& s = *state_;
  if (s.ended()) return;
  const int rv = ngtcp2_conn_handle_expiry(s.conn, s.now());
  if (s.random_broke()) return;
  if (rv != 0) s.fail(rv);
}

void QuicEngine::close_locally() {
  State& s = *state_;
  if (s.ended()) return;
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(&ccerr, 0, nullptr, 0);
  s.pending_close = ccerr;
  s.error_text = "closed";
  s.notify();
}

bool QuicEngine::started() const { return state_->conn != nullptr; }
bool QuicEngine::handshake_completed() const { return state_->handshake_done; }
bool QuicEngine::closed() const { return state_->closed || state_->pending_close.has_value(); }
const std::string& QuicEngine::error_text() const { return state_->error_text; }

std::expected<std::int64_t, std::string> QuicEngine::open_bidi() {
  State& s = *state_;
  if (s.ended()) return std::unexpected(s.error_text);
  std::int64_t id = -1;
  const int rv = ngtcp2_conn_open_bidi_stream(s.conn, &id, nullptr);
  if (rv != 0) return std::unexpected(std::string(ngtcp2_strerror(rv)));
  s.streams[id];
  return id;
}

bool QuicEngine::can_open_bidi() const {
  return state_->conn != nullptr && ngtcp2_conn_get_streams_bidi_left(state_->conn) > 0;
}

StreamStatus QuicEngine::status(std::int64_t id) const {
  const auto it = state_->streams.find(id);
  if (it == state_->streams.end()) return {};
  const StreamState& s = it->second;
  return StreamStatus{
      .known = true,
      .readable = s.recv.size(),
      .fin_received = s.fin_received,
      .reset_code = s.reset_by_peer,
      .stop_code = s.stopped_by_peer,
      .unacked = s.send.unacked_bytes(),
      .finished = s.fin_queued,
      .closed = s.closed,
  };
}

std::int64_t QuicEngine::next_stream(std::int64_t after) const {
  const auto it = state_->streams.upper_bound(after);
  return it == state_->streams.end() ? -1 : it->first;
}

std::size_t QuicEngine::read(std::int64_t id, std::span<std::uint8_t> out) {
  StreamState* s = state_->stream(id);
  if (s == nullptr) return 0;
  const std::size_t copied = s->recv.read(out);
  // Credit goes back as the application consumes, so a slow reader holds
  // the sender back instead of growing our buffers.
  if (copied > 0) state_->give_back_credit(id, copied);
  return copied;
}

void QuicEngine::write(std::int64_t id, ByteView data) {
  if (StreamState* s = state_->stream(id); s != nullptr && !s->fin_queued) s->send.push(data);
}

void QuicEngine::finish(std::int64_t id) {
  if (StreamState* s = state_->stream(id)) s->fin_queued = true;
}

void QuicEngine::reset(std::int64_t id, std::uint64_t code) {
  StreamState* s = state_->stream(id);
  if (s == nullptr || s->abandoned) return;
  s->abandoned = true;
  s->fin_queued = true;
  if (!state_->ended() && !s->closed) ngtcp2_conn_shutdown_stream(state_->conn, id, code);
  stop_reading(id, code);
}

void QuicEngine::stop_reading(std::int64_t id, std::uint64_t code) {
  StreamState* s = state_->stream(id);
  if (s == nullptr || s->unread) return;
  s->unread = true;
  s->recv.clear();
  if (!state_->ended() && !s->closed && !s->fin_received && !s->reset_by_peer) {
    ngtcp2_conn_shutdown_stream_read(state_->conn, id, code);
  }
}

void QuicEngine::release(std::int64_t id) {
  StreamState* s = state_->stream(id);
  if (s == nullptr) return;
  s->released = true;
  s->fin_queued = true;
  stop_reading(id, 0);
  state_->erase_if_done(id);
}

std::uint64_t QuicEngine::datagrams_sent() const { return state_->datagrams_sent; }

std::uint64_t QuicEngine::packets_lost() const {
  const State& s = *state_;
  std::uint64_t lost = s.lost_on_closed_streams;
  if (s.conn != nullptr) {
    for (const auto& [id, st] : s.streams) {
      if (!st.closed) lost += ngtcp2_conn_get_stream_loss_count(s.conn, id);
    }
  }
  return lost;
}

ngtcp2_duration QuicEngine::smoothed_rtt() const {
  if (state_->conn == nullptr) return 0;
  ngtcp2_conn_stat stat{};
  ngtcp2_conn_get_conn_stat(state_->conn, &stat);
  return stat.smoothed_rtt;
}

}  // namespace quenvex::transport::quic
