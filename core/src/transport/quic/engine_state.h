#pragma once
// The engine's inside, shared by quic_engine.cpp (the public operations)
// and engine_state.cpp (starting, writing, failing, and the callbacks ngtcp2
// and GnuTLS make into it). Nothing outside the engine includes this.
#include <ngtcp2/ngtcp2_crypto.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transport/quic/quic_engine.h"
#include "transport/quic/send_queue.h"

namespace quenvex::transport::quic {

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

inline constexpr std::string_view kRandomFailed = "random source failed";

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
  std::string close_reason;  // what pending_close's reason points into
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
  ngtcp2_tstamp now() const { return stamp(clock->now()); }
  static ngtcp2_tstamp stamp(runtime::Instant at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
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

  int on_stream_data(std::int64_t id, std::uint32_t flags, const std::uint8_t* data, std::size_t len);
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

}  // namespace quenvex::transport::quic
