#include "transport/quic/quic_engine.h"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <array>

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "transport/quic/server_verifier.h"

namespace quenvex::transport::quic {

namespace {

QuicEngine* self_of(void* user_data) { return static_cast<QuicEngine*>(user_data); }

// Trampolines: cast, call the member, map its failure. No exception leaves.
int cb_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t,
                        const std::uint8_t* data, std::size_t len, void* ud, void*) {
  try {
    return self_of(ud)->on_stream_data(id, flags, data, len);
  } catch (...) {
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
}
int cb_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t len, void* ud, void*) {
  return self_of(ud)->on_acked(id, len);
}
int cb_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* ud,
                    void*) {
  return self_of(ud)->on_stream_close(id);
}
int cb_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* ud,
                    void*) {
  return self_of(ud)->on_stream_reset(id, code);
}
int cb_stop_sending(ngtcp2_conn*, std::int64_t id, std::uint64_t code, void* ud, void*) {
  return self_of(ud)->on_stop_sending(id, code);
}
int cb_handshake_completed(ngtcp2_conn*, void* ud) {
  return self_of(ud)->on_handshake_completed();
}
int cb_extend(ngtcp2_conn*, std::uint64_t, void* ud) {
  self_of(ud)->notify();
  return 0;
}
int cb_extend_stream(ngtcp2_conn*, std::int64_t, std::uint64_t, void* ud, void*) {
  self_of(ud)->notify();
  return 0;
}
void cb_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx* ctx) {
  self_of(ctx->native_handle)->fill_random(dest, len);
}
int cb_new_cid(ngtcp2_conn* conn, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen,
               void* ud) {
  (void)conn;
  auto* self = self_of(ud);
  self->fill_random(cid->data, cidlen);
  cid->datalen = cidlen;
  self->fill_random(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  return 0;
}
ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QuicEngine*>(ref->user_data)->conn();
}

ngtcp2_cid random_cid(QuicEngine& engine, std::size_t len) {
  ngtcp2_cid cid{};
  cid.datalen = len;
  engine.fill_random(cid.data, len);
  return cid;
}

std::string describe_peer_close(const ngtcp2_connection_close_error& e) {
  std::string text;
  switch (e.type) {
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT:
      if ((e.error_code & ~0xffULL) == NGTCP2_CRYPTO_ERROR) {
        const auto alert = static_cast<unsigned>(e.error_code & 0xff);
        const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
        text = fmt::format("closed by peer: TLS alert {} ({})", alert, name ? name : "unknown");
      } else {
        text = fmt::format("closed by peer: transport error 0x{:x}", e.error_code);
      }
      break;
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION:
      text = fmt::format("closed by peer: application error {}", e.error_code);
      break;
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_VERSION_NEGOTIATION:
      return "no QUIC version in common with the peer";
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_IDLE_CLOSE:
      return "timed out";
  }
  if (e.reason != nullptr && e.reasonlen > 0) {
    text += ": ";
    text.append(reinterpret_cast<const char*>(e.reason), e.reasonlen);
  }
  return text;
}

}  // namespace

QuicEngine::QuicEngine(const asio::any_io_executor& ex, std::shared_ptr<runtime::Clock> clock,
                       std::shared_ptr<runtime::RandomSource> random, Role role)
    : executor_(ex),
      clock_(std::move(clock)),
      random_(std::move(random)),
      role_(role),
      change_(ex, runtime::Instant::max()) {
  conn_ref_.get_conn = get_conn;
  conn_ref_.user_data = this;
}

QuicEngine::~QuicEngine() {
  if (conn_ != nullptr) ngtcp2_conn_del(conn_);
  if (tls_ != nullptr) gnutls_deinit(tls_);
}

ngtcp2_callbacks QuicEngine::callbacks() const {
  const bool client = role_ == Role::Client;
  return ngtcp2_callbacks{
      .client_initial = client ? ngtcp2_crypto_client_initial_cb : nullptr,
      .recv_client_initial = client ? nullptr : ngtcp2_crypto_recv_client_initial_cb,
      .recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb,
      .handshake_completed = cb_handshake_completed,
      .encrypt = ngtcp2_crypto_encrypt_cb,
      .decrypt = ngtcp2_crypto_decrypt_cb,
      .hp_mask = ngtcp2_crypto_hp_mask_cb,
      .recv_stream_data = cb_recv_stream_data,
      .acked_stream_data_offset = cb_acked,
      .stream_close = cb_stream_close,
      .recv_retry = client ? ngtcp2_crypto_recv_retry_cb : nullptr,
      .extend_max_local_streams_bidi = cb_extend,
      .rand = cb_rand,
      .get_new_connection_id = cb_new_cid,
      .update_key = ngtcp2_crypto_update_key_cb,
      .stream_reset = cb_stream_reset,
      .extend_max_stream_data = cb_extend_stream,
      .delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb,
      .delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb,
      .get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb,
      .stream_stop_sending = cb_stop_sending,
      .version_negotiation = ngtcp2_crypto_version_negotiation_cb,
  };
}

// What both roles do before creating the connection.
void QuicEngine::prepare_start(const ngtcp2_addr& local, const ngtcp2_addr& remote, gnutls_session_t tls,
                               Role role, ngtcp2_settings& settings, ngtcp2_transport_params& params) {
  tls_ = tls;
  ngtcp2_path_storage_init(&path_, local.addr, local.addrlen, remote.addr, remote.addrlen,
                           nullptr);
  choose_settings(settings, now());
  settings.rand_ctx.native_handle = this;
  choose_transport_params(params, role);
}

// And after: the library's answer, and the TLS session handed over.
int QuicEngine::finish_start(int rv) {
  if (rv != 0) {
    conn_ = nullptr;
    error_text_ = ngtcp2_strerror(rv);
    return rv;
  }
  ngtcp2_conn_set_tls_native_handle(conn_, tls_);
  return 0;
}

int QuicEngine::start_client(const ngtcp2_addr& local, const ngtcp2_addr& remote,
                             gnutls_session_t tls) {
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  prepare_start(local, remote, tls, Role::Client, settings, params);
  const ngtcp2_cid dcid = random_cid(*this, 18);
  const ngtcp2_cid scid = random_cid(*this, 17);
  const ngtcp2_callbacks cbs = callbacks();
  const int rv = finish_start(ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path_.path, NGTCP2_PROTO_VER_V1,
                                                     &cbs, &settings, &params, nullptr, this));
  if (rv == 0) ngtcp2_conn_set_keep_alive_timeout(conn_, kKeepAlive);
  return rv;
}

int QuicEngine::start_server(const ngtcp2_addr& local, const ngtcp2_addr& remote,
                             const ngtcp2_pkt_hd& hd, gnutls_session_t tls) {
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  prepare_start(local, remote, tls, Role::Server, settings, params);
  params.original_dcid = hd.dcid;
  const ngtcp2_cid scid = random_cid(*this, 18);
  const ngtcp2_callbacks cbs = callbacks();
  return finish_start(ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &path_.path, hd.version, &cbs,
                                             &settings, &params, nullptr, this));
}

void QuicEngine::set_verifier(std::shared_ptr<const CarrierServerVerifier> verifier) {
  verifier_ = std::move(verifier);
}

int QuicEngine::verify_peer(gnutls_session_t session) {
  if (!verifier_) return GNUTLS_E_CERTIFICATE_ERROR;
  refusal_ = verifier_->check(session);
  return refusal_ ? GNUTLS_E_CERTIFICATE_ERROR : 0;
}

ngtcp2_tstamp QuicEngine::now() const {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      clock_->now().time_since_epoch());
  return static_cast<ngtcp2_tstamp>(ns.count());
}

void QuicEngine::fill_random(std::uint8_t* dest, std::size_t len) {
  random_->fill(std::span<std::uint8_t>(dest, len));
}

void QuicEngine::receive(ByteView datagram) {
  if (conn_ == nullptr || closed_ || pending_close_) return;
  ngtcp2_pkt_info pi{};
  const int rv = ngtcp2_conn_read_pkt(conn_, &path_.path, &pi, datagram.data(), datagram.size(),
                                      now());
  if (rv != 0) fail(rv);
}

std::string QuicEngine::describe_failure(int liberr) {
  switch (liberr) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING: {
      ngtcp2_connection_close_error peer;
      ngtcp2_conn_get_connection_close_error(conn_, &peer);
      return describe_peer_close(peer);
    }
    case NGTCP2_ERR_CRYPTO: {
      if (refusal_) return *refusal_;
      const int tls_error = ngtcp2_conn_get_tls_error(conn_);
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

void QuicEngine::fail(int liberr) {
  if (closed_ || pending_close_) return;
  error_text_ = describe_failure(liberr);
  switch (liberr) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING:
    case NGTCP2_ERR_IDLE_CLOSE:
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
    case NGTCP2_ERR_DROP_CONN:
      closed_ = true;  // nothing more may be sent
      break;
    default: {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      if (liberr == NGTCP2_ERR_CRYPTO) {
        ngtcp2_connection_close_error_set_transport_error_tls_alert(
            &ccerr, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
      } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
      }
      pending_close_ = ccerr;
    }
  }
  notify();
}

void QuicEngine::close_locally() {
  if (conn_ == nullptr || closed_ || pending_close_) return;
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(&ccerr, 0, nullptr, 0);
  pending_close_ = ccerr;
  error_text_ = "closed";
  notify();
}

std::size_t QuicEngine::max_packet_size() const {
  return conn_ ? ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_) : NGTCP2_MAX_UDP_PAYLOAD_SIZE;
}

std::pair<std::int64_t, StreamState*> QuicEngine::next_sendable(
    const std::vector<std::int64_t>& skip) {
  for (auto& [id, s] : streams_) {
    if (s.stopped_by_peer || s.reset_by_peer) continue;
    const bool has_work = s.send.unsent_bytes() > 0 || (s.fin_queued && !s.fin_sent);
    if (!has_work) continue;
    if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
    return {id, &s};
  }
  return {-1, nullptr};
}

PacketBatch QuicEngine::write_batch(std::span<std::uint8_t> out, std::size_t max_packets) {
  PacketBatch batch;
  if (conn_ == nullptr || closed_) return batch;
  const ngtcp2_tstamp ts = now();
  const std::size_t packet_size = max_packet_size();
  if (pending_close_) {
    closed_ = true;
    ngtcp2_pkt_info pi{};
    auto n = ngtcp2_conn_write_connection_close(conn_, nullptr, &pi, out.data(),
                                                std::min(out.size(), packet_size),
                                                &*pending_close_, ts);
    pending_close_.reset();
    notify();
    if (n > 0) batch = {static_cast<std::size_t>(n), static_cast<std::size_t>(n), 1};
    return batch;
  }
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
    const auto n = ngtcp2_conn_writev_stream(conn_, nullptr, &pi, out.data() + batch.bytes,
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
    ++datagrams_sent_;
    if (size < batch.segment || size < packet_size) break;
  }
  // Pace only once the handshake has measured the path: before that the
  // pacer works from the 333 ms initial RTT and would hold a tunnel's first
  // packet back for tens of milliseconds on any path.
  if (handshake_done_) ngtcp2_conn_update_pkt_tx_time(conn_, ts);
  return batch;
}

runtime::Instant QuicEngine::expiry() const {
  if (conn_ == nullptr || closed_) return runtime::Instant::max();
  const ngtcp2_tstamp t = ngtcp2_conn_get_expiry(conn_);
  if (t == UINT64_MAX) return runtime::Instant::max();
  return runtime::Instant(std::chrono::duration_cast<runtime::Duration>(std::chrono::nanoseconds(t)));
}

void QuicEngine::handle_expiry() {
  if (conn_ == nullptr || closed_ || pending_close_) return;
  const int rv = ngtcp2_conn_handle_expiry(conn_, now());
  if (rv != 0) fail(rv);
}

std::expected<std::int64_t, std::string> QuicEngine::open_bidi() {
  if (closed_ || pending_close_ || conn_ == nullptr) return std::unexpected(error_text_);
  std::int64_t id = -1;
  const int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
  if (rv != 0) return std::unexpected(std::string(ngtcp2_strerror(rv)));
  streams_[id];
  return id;
}

bool QuicEngine::can_open_bidi() const {
  return conn_ != nullptr && ngtcp2_conn_get_streams_bidi_left(conn_) > 0;
}

StreamState* QuicEngine::stream(std::int64_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : &it->second;
}

std::size_t QuicEngine::read(std::int64_t id, std::span<std::uint8_t> out) {
  StreamState* s = stream(id);
  if (s == nullptr) return 0;
  const std::size_t copied = s->recv.read(out);
  // Credit goes back as the application consumes, so a slow reader holds
  // the sender back instead of growing our buffers.
  if (copied > 0 && conn_ != nullptr && !closed_) {
    ngtcp2_conn_extend_max_stream_offset(conn_, id, copied);
    ngtcp2_conn_extend_max_offset(conn_, copied);
  }
  return copied;
}

void QuicEngine::write(std::int64_t id, ByteView data) {
  if (StreamState* s = stream(id); s != nullptr && !s->fin_queued) s->send.push(data);
}

void QuicEngine::finish(std::int64_t id) {
  if (StreamState* s = stream(id)) s->fin_queued = true;
}

void QuicEngine::release(std::int64_t id) {
  StreamState* s = stream(id);
  if (s == nullptr) return;
  s->released = true;
  s->fin_queued = true;
  s->recv.clear();
  if (conn_ != nullptr && !closed_ && !s->closed && !s->fin_received && !s->reset_by_peer) {
    ngtcp2_conn_shutdown_stream_read(conn_, id, 0);
  }
  erase_if_done(id);
}

void QuicEngine::erase_if_done(std::int64_t id) {
  auto it = streams_.find(id);
  if (it != streams_.end() && it->second.closed && it->second.released) streams_.erase(it);
}

int QuicEngine::on_stream_data(std::int64_t id, std::uint32_t flags, const std::uint8_t* data,
                               std::size_t len) {
  StreamState& s = streams_[id];
  if (len > 0 && !s.released) {
    s.recv.push(ByteView(data, len));
  } else if (len > 0 && conn_ != nullptr) {
    // Nobody will read it: hand the credit straight back.
    ngtcp2_conn_extend_max_stream_offset(conn_, id, len);
    ngtcp2_conn_extend_max_offset(conn_, len);
  }
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s.fin_received = true;
  notify();
  return 0;
}

int QuicEngine::on_acked(std::int64_t id, std::uint64_t len) {
  if (StreamState* s = stream(id)) s->send.ack(len);
  notify();
  return 0;
}

int QuicEngine::on_stream_close(std::int64_t id) {
  lost_on_closed_streams_ += ngtcp2_conn_get_stream_loss_count(conn_, id);
  if (StreamState* s = stream(id)) {
    s->closed = true;
    erase_if_done(id);
  }
  notify();
  return 0;
}

int QuicEngine::on_stream_reset(std::int64_t id, std::uint64_t code) {
  streams_[id].reset_by_peer = code;
  notify();
  return 0;
}

int QuicEngine::on_stop_sending(std::int64_t id, std::uint64_t code) {
  streams_[id].stopped_by_peer = code;
  notify();
  return 0;
}

int QuicEngine::on_handshake_completed() {
  handshake_done_ = true;
  notify();
  return 0;
}

std::uint64_t QuicEngine::packets_lost() const {
  std::uint64_t lost = lost_on_closed_streams_;
  if (conn_ != nullptr) {
    for (const auto& [id, s] : streams_) {
      if (!s.closed) lost += ngtcp2_conn_get_stream_loss_count(conn_, id);
    }
  }
  return lost;
}

ngtcp2_duration QuicEngine::smoothed_rtt() const {
  if (conn_ == nullptr) return 0;
  ngtcp2_conn_stat stat{};
  ngtcp2_conn_get_conn_stat(conn_, &stat);
  return stat.smoothed_rtt;
}

asio::awaitable<void> QuicEngine::wait_change() {
  std::error_code ec;
  co_await change_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // A notify() also ends the wait with operation_aborted; only our own
  // cancellation is an error.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw std::system_error(asio::error::operation_aborted);
  }
}

void QuicEngine::notify() { change_.cancel(); }

}  // namespace quenvex::transport::quic
