/*
 * Implements the engine's inner state: it wires ngtcp2 and GnuTLS callbacks to members, sets up
 * and finishes connection start, packs stream data into batches of equal-sized packets, and turns
 * library errors into a closed or closing connection. Trampolines recover the State from a
 * user_data pointer, or for GnuTLS from the conn_ref stored as the session pointer, and run the
 * member under runtime::guarded with the library's failure code. prepare_start must run before the
 * connection is created and finish_start right after, with the library's return code. Callbacks
 * update `streams` and the flags, then call notify() so whoever waits rechecks; a random failure
 * is recorded in random_failed, which finish_start, on_new_cid and random_broke act on.
 */
#include "transport/quic/engine_state.h"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "runtime/guarded.h"
#include "transport/quic/close_text.h"
#include "transport/quic/server_verifier.h"

namespace quenvex::transport::quic {

struct QuicEngine::State::Trampolines {
  static State* self(void* user_data) { return static_cast<State*>(user_data); }
  // GnuTLS hands over only the session, so the path is session pointer → conn_ref (set in
  // install_tls_hooks) → its user_data, which the constructor sets to this State.
  static State* self(gnutls_session_t session) {
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    return self(ref->user_data);
  }

  static int recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t,
                              const std::uint8_t* data, std::size_t len, void* ud, void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(ud)->on_stream_data(id, flags, data, len); });
  }
  static int acked(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t len, void* ud, void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>([&] { return self(ud)->on_acked(id, len); });
  }
  static int stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* ud, void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>([&] { return self(ud)->on_stream_close(id); });
  }
  static int stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* ud, void*) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>([&] { return self(ud)->on_stream_reset(id, code); });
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
  static int new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void* ud) {
    return runtime::guarded<NGTCP2_ERR_CALLBACK_FAILURE>(
        [&] { return self(ud)->on_new_cid(cid, token, cidlen); });
  }
  // No error return here: fill_random fails closed by itself.
  static void rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx* ctx) {
    self(ctx->native_handle)->fill_random(dest, len);
  }
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) {
    // ngtcp2's crypto helpers reach the connection through this; if the guard reports failure they
    // get nullptr.
    return runtime::guarded<static_cast<ngtcp2_conn*>(nullptr)>([&] { return self(ref->user_data)->conn; });
  }
  static int verify(gnutls_session_t session) {
    return runtime::guarded<GNUTLS_E_CERTIFICATE_ERROR>([&] { return self(session)->verify_peer(session); });
  }
  static int client_hello(gnutls_session_t session, unsigned, unsigned, unsigned,
                          const gnutls_datum_t* message) {
    return runtime::guarded<GNUTLS_E_INTERNAL_ERROR>([&] { return self(session)->on_client_hello(message); });
  }
  static int post_client_hello(gnutls_session_t session) {
    return runtime::guarded<GNUTLS_E_INTERNAL_ERROR>([&] { return self(session)->after_client_hello(); });
  }
};

// `this` is stored in conn_ref here, later in the TLS session and in rand_ctx, so the State must
// stay at one address while the connection and session live.
QuicEngine::State::State(std::shared_ptr<runtime::Clock> c, std::shared_ptr<runtime::RandomSource> r, Role ro)
    : clock(std::move(c)), random(std::move(r)), role(ro) {
  conn_ref.get_conn = Trampolines::get_conn;
  conn_ref.user_data = this;
}

// The random source must not fail silently: on a failure ngtcp2 gets zeros,
// which the engine never lets out (random_broke() closes the connection
// before the next packet is handed over).
void QuicEngine::State::fill_random(std::uint8_t* dest, std::size_t len) {
  // The lambda returns true only after fill returns, so ok is false whenever the guard stops it.
  const bool ok = runtime::guarded<false>([&] {
    random->fill(std::span<std::uint8_t>(dest, len));
    return true;
  });
  if (!ok) {
    // Zero the whole buffer so a partly filled one is never used as randomness, and leave the flag
    // for the checks that close the connection.
    std::memset(dest, 0, len);
    random_failed = true;
  }
}

// Returns true for every call after a random failure, but only the first call while still open
// marks the connection closed, sets the error text and notifies.
bool QuicEngine::State::random_broke() {
  if (!random_failed) return false;
  if (!closed) {
    closed = true;
    // Drop any queued CONNECTION_CLOSE too, so ended() stays true without a close packet waiting
    // to be written.
    pending_close.reset();
    error_text = kRandomFailed;
    notify();
  }
  return true;
}

// len must not exceed the capacity of cid.data; if the random source fails the id comes back all
// zeros with random_failed set.
ngtcp2_cid QuicEngine::State::random_cid(std::size_t len) {
  ngtcp2_cid cid{};
  cid.datalen = len;
  fill_random(cid.data, len);
  return cid;
}

// The client registers client_initial and recv_retry, the server recv_client_initial; the rest is
// shared. Both credit callbacks map to on_extend, which only notifies, so callers waiting for a
// new stream or more send room recheck.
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

// The session pointer is set in every role; the client gets a verify hook only when a verifier
// exists, the server gets ClientHello hooks only when a gate exists.
void QuicEngine::State::install_tls_hooks() {
  gnutls_session_set_ptr(tls, &conn_ref);
  if (role == Role::Client) {
    // Without a verifier the session checks the peer itself
    // (gnutls_session_set_verify_cert, set by whoever made it).
    if (verifier) gnutls_session_set_verify_function(tls, Trampolines::verify);
  } else if (gate != nullptr) {
    // The pre-hook shows the gate the raw ClientHello; the post-ClientHello function then lets the
    // gate accept or refuse it, a refusal failing the handshake with GNUTLS_E_UNRECOGNIZED_NAME.
    gnutls_handshake_set_hook_function(tls, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_PRE,
                                       Trampolines::client_hello);
    gnutls_handshake_set_post_client_hello_function(tls, Trampolines::post_client_hello);
  }
}

// What both roles do before creating the connection.
void QuicEngine::State::prepare_start(const ngtcp2_addr& local, const ngtcp2_addr& remote,
                                      gnutls_session_t session, ngtcp2_settings& settings,
                                      ngtcp2_transport_params& params) {
  // Stored before install_tls_hooks, which uses it; from here the State owns the session and its
  // destructor deinitialises it.
  tls = session;
  install_tls_hooks();
  ngtcp2_path_storage_init(&path, local.addr, local.addrlen, remote.addr, remote.addrlen, nullptr);
  choose_settings(settings, now());
  // Lets Trampolines::rand find this State; it is set after choose_settings has filled settings.
  settings.rand_ctx.native_handle = this;
  choose_transport_params(params, role);
}

// And after: the library's answer, and the TLS session handed over.
int QuicEngine::State::finish_start(int rv) {
  // Creation can succeed even though the rand callback failed, for example while producing the
  // initial connection ids; such a connection is deleted and the start reported as a callback
  // failure.
  if (rv == 0 && random_failed) {
    ngtcp2_conn_del(conn);
    rv = NGTCP2_ERR_CALLBACK_FAILURE;
    error_text = kRandomFailed;
    // Clearing conn makes ended() true and keeps the destructor from deleting it a second time.
    conn = nullptr;
    return rv;
  }
  if (rv != 0) {
    conn = nullptr;
    error_text = ngtcp2_strerror(rv);
    return rv;
  }
  // Only a successfully created connection gets the TLS session attached; on failure the session
  // stays with the State.
  ngtcp2_conn_set_tls_native_handle(conn, tls);
  return 0;
}

int QuicEngine::State::verify_peer(gnutls_session_t session) {
  if (!verifier) return GNUTLS_E_CERTIFICATE_ERROR;
  // The verifier's refusal text is kept so describe_failure can report it in place of a generic
  // TLS error.
  refusal = verifier->check(session);
  return refusal ? GNUTLS_E_CERTIFICATE_ERROR : 0;
}

int QuicEngine::State::on_client_hello(const gnutls_datum_t* message) {
  gate->seen_client_hello(ByteView(message->data, message->size));
  return 0;
}

int QuicEngine::State::after_client_hello() {
  return gate->accept_client_hello() ? 0 : GNUTLS_E_UNRECOGNIZED_NAME;
}

// DRAINING and CLOSING mean the peer closed, so its own close error is described; a crypto error
// prefers the verifier's refusal, then the GnuTLS error, then a plain message.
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
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT: return "timed out";
    case NGTCP2_ERR_DROP_CONN: return "connection dropped";
    default: return ngtcp2_strerror(liberr);
  }
}

void QuicEngine::State::fail(int liberr) {
  // The first failure wins: once closed or a close is queued, later errors change nothing.
  if (closed || pending_close) return;
  error_text = describe_failure(liberr);
  switch (liberr) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING:
    case NGTCP2_ERR_IDLE_CLOSE:
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
    case NGTCP2_ERR_DROP_CONN:
      // These end the connection without a CONNECTION_CLOSE from us; every other error queues one
      // for write_close.
      closed = true;  // nothing more may be sent
      break;
    default: {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      if (liberr == NGTCP2_ERR_CRYPTO) {
        // A crypto error sends the TLS alert the session raised; any other error is mapped from
        // the library error code.
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn),
                                                                    nullptr, 0);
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
  // streams is ordered by id, so each call serves the lowest eligible id first; with nothing
  // eligible it returns {-1, nullptr}, and a write with stream id -1 carries no stream data.
  for (auto& [id, s] : streams) {
    if (s.stopped_by_peer || s.reset_by_peer || s.abandoned) continue;
    const bool has_work = s.send.unsent_bytes() > 0 || (s.fin_queued && !s.fin_sent);
    if (!has_work) continue;
    if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
    return {id, &s};
  }
  return {-1, nullptr};
}

// Requires pending_close to hold a value. The connection counts as closed even when the write
// produces nothing, in which case an empty batch is returned.
PacketBatch QuicEngine::State::write_close(std::span<std::uint8_t> out, ngtcp2_tstamp ts) {
  closed = true;
  ngtcp2_pkt_info pi{};
  const auto n = ngtcp2_conn_write_connection_close(
      conn, nullptr, &pi, out.data(),
      std::min(out.size(), ngtcp2_conn_get_path_max_tx_udp_payload_size(conn)), &*pending_close, ts);
  pending_close.reset();
  notify();
  if (n <= 0) return {};
  return {static_cast<std::size_t>(n), static_cast<std::size_t>(n), 1};
}

// Appends packets to batch as one segment size plus at most one shorter final packet, the shape
// send_batch takes. With packet_size 1200, 4800 bytes of room and max_packets 4: three 1200-byte
// packets and one of 300 give bytes 3900, segment 1200, packets 4.
void QuicEngine::State::write_streams(std::span<std::uint8_t> out, std::size_t max_packets, ngtcp2_tstamp ts,
                                      PacketBatch& batch) {
  const std::size_t packet_size = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
  std::vector<std::int64_t> blocked;
  // Each write needs a full packet_size of room after what the batch already holds.
  while (batch.packets < max_packets && out.size() - batch.bytes >= packet_size) {
    auto [id, s] = next_sendable(blocked);
    std::array<ngtcp2_vec, 16> vec{};
    std::size_t vcount = 0;
    std::uint64_t offered = 0;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    if (s != nullptr) {
      // One packet's worth: ngtcp2 takes no more than fits, and gathering
      // the whole backlog's pieces for every packet costs more than the rest
      // of the loop.
      vcount = s->send.unsent(vec.data(), vec.size(), packet_size);
      for (std::size_t i = 0; i < vcount; ++i) offered += vec[i].len;
      // MORE lets ngtcp2 answer WRITE_MORE while the packet still has room, so frames of several
      // streams share one packet.
      flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
      if (s->fin_queued) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    // Stays -1 unless ngtcp2 took stream data into the packet.
    ngtcp2_ssize accepted = -1;
    ngtcp2_pkt_info pi{};
    const auto n = ngtcp2_conn_writev_stream(conn, nullptr, &pi, out.data() + batch.bytes, packet_size,
                                             &accepted, flags, id, vec.data(), vcount, ts);
    if (s != nullptr && accepted >= 0) {
      s->send.mark_sent(static_cast<std::uint64_t>(accepted));
      // FIN counts as sent only when every offered byte went out with it.
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<std::uint64_t>(accepted) == offered) {
        s->fin_sent = true;
      }
    }
    if (n < 0) {
      // The open packet is not finished and batch.bytes is unchanged, so the next pass adds to the
      // same packet.
      if (n == NGTCP2_ERR_WRITE_MORE) continue;
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
          n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        // That stream is skipped for the rest of this call while others may still fill the packet.
        blocked.push_back(id);
        continue;
      }
      fail(static_cast<int>(n));
      break;
    }
    // Zero means nothing more can or need be written now.
    if (n == 0) break;
    const auto size = static_cast<std::size_t>(n);
    if (batch.segment == 0) batch.segment = size;
    if (size > batch.segment) break;  // cannot happen: a batch never grows
    batch.bytes += size;
    ++batch.packets;
    ++datagrams_sent;
    // A packet shorter than the segment or than packet_size has to be the last of the batch.
    if (size < batch.segment || size < packet_size) break;
  }
}

// Widens both the stream's and the connection's receive window by len, so dropping 500 bytes lets
// the peer send 500 more.
void QuicEngine::State::give_back_credit(std::int64_t id, std::size_t len) {
  if (conn == nullptr || closed) return;
  ngtcp2_conn_extend_max_stream_offset(conn, id, len);
  ngtcp2_conn_extend_max_offset(conn, len);
}

void QuicEngine::State::erase_if_done(std::int64_t id) {
  auto it = streams.find(id);
  // The entry goes only when both ngtcp2 and the application are done, in whichever order that
  // happens.
  if (it != streams.end() && it->second.closed && it->second.released) streams.erase(it);
}

int QuicEngine::State::on_stream_data(std::int64_t id, std::uint32_t flags, const std::uint8_t* data,
                                      std::size_t len) {
  // operator[] creates the entry for a stream the peer opened.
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

// The loss count is added while ngtcp2 still has the stream, so its losses still count after the
// stream is gone.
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
  // operator[] records the code even for a stream not yet known here.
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
  // Failing the callback keeps ngtcp2 from using an all-zero id and token.
  return random_failed ? NGTCP2_ERR_CALLBACK_FAILURE : 0;
}

int QuicEngine::State::on_extend() {
  notify();
  return 0;
}

}  // namespace quenvex::transport::quic
