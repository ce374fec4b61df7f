/*
 * Implements QuicEngine as thin calls into a private State that holds the ngtcp2 connection, the
 * TLS hooks, the per-stream buffers and the close and error bookkeeping. The driver starts the
 * engine once as client or server, then feeds datagrams through receive, fires handle_expiry when
 * expiry() is due, and drains packets with write_batch. Stream calls only touch State's stream map
 * and buffers; their data reaches the wire on the next write_batch. Every call that drives ngtcp2
 * returns early once the connection has ended.
 */
#include "transport/quic/quic_engine.h"

#include "transport/quic/engine_state.h"

namespace quenvex::transport::quic {

QuicEngine::QuicEngine(std::shared_ptr<runtime::Clock> clock, std::shared_ptr<runtime::RandomSource> random,
                       Role role)
    : state_(std::make_unique<State>(std::move(clock), std::move(random), role)) {}

QuicEngine::~QuicEngine() = default;

void QuicEngine::set_change_hook(std::function<void()> hook) { state_->on_change = std::move(hook); }

// Records the verifier before the connection exists so that the TLS callbacks set up by
// finish_start can see it; keep-alive is armed only when creation returned 0, since on failure
// s.conn cannot be relied on.
int QuicEngine::start_client(const ngtcp2_addr& local, const ngtcp2_addr& remote, gnutls_session_t tls,
                             std::shared_ptr<const CarrierServerVerifier> verifier) {
  State& s = *state_;
  s.verifier = std::move(verifier);
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  s.prepare_start(local, remote, tls, settings, params);
  const ngtcp2_cid dcid = s.random_cid(18);
  const ngtcp2_cid scid = s.random_cid(17);
  const ngtcp2_callbacks cbs = s.callbacks();
  const int rv = s.finish_start(ngtcp2_conn_client_new(
      &s.conn, &dcid, &scid, &s.path.path, NGTCP2_PROTO_VER_V1, &cbs, &settings, &params, nullptr, &s));
  if (rv == 0) ngtcp2_conn_set_keep_alive_timeout(s.conn, kKeepAlive);
  return rv;
}

int QuicEngine::start_server(const ngtcp2_addr& local, const ngtcp2_addr& remote, const ngtcp2_pkt_hd& hd,
                             gnutls_session_t tls, ClientHelloGate* gate) {
  State& s = *state_;
  s.gate = gate;
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  s.prepare_start(local, remote, tls, settings, params);
  // The server echoes the client's first destination ID as original_dcid, uses the client's source
  // ID as its own destination and draws a fresh 18-byte source ID.
  params.original_dcid = hd.dcid;
  const ngtcp2_cid scid = s.random_cid(18);
  const ngtcp2_callbacks cbs = s.callbacks();
  return s.finish_start(ngtcp2_conn_server_new(&s.conn, &hd.scid, &scid, &s.path.path, hd.version, &cbs,
                                               &settings, &params, nullptr, &s));
}

void QuicEngine::receive(ByteView datagram, runtime::Instant received_at) {
  State& s = *state_;
  if (s.ended()) return;
  ngtcp2_pkt_info pi{};
  const int rv = ngtcp2_conn_read_pkt(s.conn, &s.path.path, &pi, datagram.data(), datagram.size(),
                                      State::stamp(received_at));
  // A failed random source ends processing without calling fail, so the ngtcp2 error is not
  // recorded over it.
  if (s.random_broke()) return;
  if (rv != 0) s.fail(rv);
}

PacketBatch QuicEngine::write_batch(std::span<std::uint8_t> out, std::size_t max_packets) {
  State& s = *state_;
  // Nothing is written before start, after the close, or once the random source has failed.
  if (s.conn == nullptr || s.closed || s.random_broke()) return {};
  const ngtcp2_tstamp ts = s.now();
  // A queued close takes over the whole batch: no stream data goes out with it.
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
  // UINT64_MAX is ngtcp2's "no timer"; any other value is nanoseconds on the same scale that now()
  // and stamp() produce, converted to an Instant.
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

void QuicEngine::close_locally() { close_locally(0, {}); }

void QuicEngine::close_locally(std::uint64_t app_code, std::string_view reason) {
  State& s = *state_;
  if (s.ended()) return;
  // ngtcp2 keeps a pointer to the reason until the close packet is written.
  s.close_reason.assign(reason);
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(
      &ccerr, app_code, reinterpret_cast<const std::uint8_t*>(s.close_reason.data()), s.close_reason.size());
  // Only queues the close; the CONNECTION_CLOSE packet is built by the next write_batch, and
  // closed() already reports true from here on.
  s.pending_close = ccerr;
  s.error_text = "closed";
  s.notify();
}

bool QuicEngine::started() const { return state_->conn != nullptr; }
bool QuicEngine::handshake_completed() const { return state_->handshake_done; }
bool QuicEngine::closed() const { return state_->closed || state_->pending_close.has_value(); }
const std::string& QuicEngine::error_text() const { return state_->error_text; }

// Indexing the map creates an empty StreamState for the new id, so status() and next_stream() see
// the stream before any data moves.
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
  // An unknown id yields a default status whose known field is false and every count zero.
  if (it == state_->streams.end()) return {};
  const StreamState& s = it->second;
  return StreamStatus{
      .known = true,
      .readable = s.recv.size(),
      .fin_received = s.fin_received,
      .reset_code = s.reset_by_peer,
      .stop_code = s.stopped_by_peer,
      .unacked = s.send.unacked_bytes(),
      .unsent = s.send.unsent_bytes(),
      .finished = s.fin_queued,
      .closed = s.closed,
  };
}

std::int64_t QuicEngine::next_stream(std::int64_t after) const {
  // Stream ids are visited in ascending order: with streams 0, 4 and 8, next_stream(4) gives 8 and
  // next_stream(8) gives -1.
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
  // Writes to an unknown id or after finish, reset or release are dropped without notice.
  if (StreamState* s = state_->stream(id); s != nullptr && !s->fin_queued) s->send.push(data);
}

void QuicEngine::finish(std::int64_t id) {
  if (StreamState* s = state_->stream(id)) s->fin_queued = true;
}

void QuicEngine::reset(std::int64_t id, std::uint64_t code) {
  StreamState* s = state_->stream(id);
  // The abandoned flag makes a second reset a no-op, and setting fin_queued blocks further writes.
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
  // STOP_SENDING is skipped when the peer has already finished or reset its side, or the stream or
  // connection is over, because nothing remains to stop.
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
  // The entry is dropped only if State judges the stream finished in both directions; otherwise it
  // stays until later events complete it.
  state_->erase_if_done(id);
}

std::uint64_t QuicEngine::datagrams_sent() const { return state_->datagrams_sent; }

std::uint64_t QuicEngine::packets_lost() const {
  const State& s = *state_;
  // Losses on streams already closed are kept in a running total, because ngtcp2 can no longer be
  // asked about those ids.
  std::uint64_t lost = s.lost_on_closed_streams;
  if (s.conn != nullptr) {
    for (const auto& [id, st] : s.streams) {
      if (!st.closed) lost += ngtcp2_conn_get_stream_loss_count(s.conn, id);
    }
  }
  return lost;
}

ngtcp2_duration QuicEngine::smoothed_rtt() const {
  // Zero before start.
  if (state_->conn == nullptr) return 0;
  ngtcp2_conn_stat stat{};
  ngtcp2_conn_get_conn_stat(state_->conn, &stat);
  return stat.smoothed_rtt;
}

}  // namespace quenvex::transport::quic
