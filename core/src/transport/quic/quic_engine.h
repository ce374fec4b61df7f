#pragma once
// One QUIC connection as ngtcp2 runs it, without I/O: datagrams in, packet
// batches out, timers as instants. Holds the streams' buffers and the TLS
// session. The owner (the carrier's connection, or the testbed's server)
// moves datagrams and calls flush after anything that may produce packets.
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "crypto/bytes.h"
#include "runtime/clock.h"
#include "runtime/random.h"
#include "transport/quic/send_queue.h"
#include "transport/quic/transport_params.h"

namespace quenvex::transport::quic {

class CarrierServerVerifier;

struct StreamState {
  RecvQueue recv;
  bool fin_received = false;
  std::optional<std::uint64_t> reset_by_peer;    // RESET_STREAM code
  std::optional<std::uint64_t> stopped_by_peer;  // STOP_SENDING code
  SendQueue send;
  bool fin_queued = false;
  bool fin_sent = false;
  bool closed = false;    // ngtcp2 is done with it
  bool released = false;  // the application is done with it
};

struct PacketBatch {
  std::size_t bytes = 0;
  std::size_t segment = 0;
  std::size_t packets = 0;
};

class QuicEngine {
 public:
  QuicEngine(const asio::any_io_executor& ex, std::shared_ptr<runtime::Clock> clock,
             std::shared_ptr<runtime::RandomSource> random, Role role);
  ~QuicEngine();
  QuicEngine(const QuicEngine&) = delete;
  QuicEngine& operator=(const QuicEngine&) = delete;

  // Put into the TLS session with gnutls_session_set_ptr before starting.
  ngtcp2_crypto_conn_ref* conn_ref() { return &conn_ref_; }
  // The engine owns `tls` from here on, whether or not creation succeeds.
  int start_client(const ngtcp2_addr& local, const ngtcp2_addr& remote, gnutls_session_t tls);
  int start_server(const ngtcp2_addr& local, const ngtcp2_addr& remote, const ngtcp2_pkt_hd& hd,
                   gnutls_session_t tls);

  // Client: the server check the TLS verify callback runs.
  void set_verifier(std::shared_ptr<const CarrierServerVerifier> verifier);
  int verify_peer(gnutls_session_t session);

  void receive(ByteView datagram);
  // Writes packets into `out` (room for `max_packets` of the path's size);
  // stops at the first packet shorter than the others, so the result can
  // go out as one segmented send.
  PacketBatch write_batch(std::span<std::uint8_t> out, std::size_t max_packets);
  std::size_t max_packet_size() const;
  runtime::Instant expiry() const;
  void handle_expiry();
  // Ends the connection with no error; the close packet goes out with the
  // next write_batch.
  void close_locally();

  bool started() const { return conn_ != nullptr; }
  bool handshake_completed() const { return handshake_done_; }
  // True once the connection has ended or its close is queued.
  bool closed() const { return closed_ || pending_close_.has_value(); }
  // Why the connection ended (or failed to start).
  const std::string& error_text() const { return error_text_; }

  // Streams. Data written is copied and kept until acknowledged.
  std::expected<std::int64_t, std::string> open_bidi();
  bool can_open_bidi() const;
  StreamState* stream(std::int64_t id);
  std::size_t read(std::int64_t id, std::span<std::uint8_t> out);
  void write(std::int64_t id, ByteView data);
  void finish(std::int64_t id);
  // The application lets go: finish the send side, stop the receive side.
  void release(std::int64_t id);
  std::map<std::int64_t, StreamState>& streams() { return streams_; }

  // Statistics.
  std::uint64_t datagrams_sent() const { return datagrams_sent_; }
  std::uint64_t packets_lost() const;
  ngtcp2_duration smoothed_rtt() const;

  // Wakes on any change that a waiting reader, writer or opener may care for.
  asio::awaitable<void> wait_change();
  void notify();

  ngtcp2_conn* conn() { return conn_; }
  void* owner = nullptr;  // for the owner's TLS hooks

  // ngtcp2 callbacks, reached through thin trampolines.
  int on_stream_data(std::int64_t id, std::uint32_t flags, const std::uint8_t* data,
                     std::size_t len);
  int on_acked(std::int64_t id, std::uint64_t len);
  int on_stream_close(std::int64_t id);
  int on_stream_reset(std::int64_t id, std::uint64_t code);
  int on_stop_sending(std::int64_t id, std::uint64_t code);
  int on_handshake_completed();
  void fill_random(std::uint8_t* dest, std::size_t len);

 private:
  void prepare_start(const ngtcp2_addr& local, const ngtcp2_addr& remote, gnutls_session_t tls, Role role,
                     ngtcp2_settings& settings, ngtcp2_transport_params& params);
  int finish_start(int rv);
  ngtcp2_tstamp now() const;
  void fail(int liberr);
  std::string describe_failure(int liberr);
  // The first stream with something to send, not in `skip`; {-1, nullptr}
  // when there is none.
  std::pair<std::int64_t, StreamState*> next_sendable(const std::vector<std::int64_t>& skip);
  void erase_if_done(std::int64_t id);
  ngtcp2_callbacks callbacks() const;

  asio::any_io_executor executor_;
  std::shared_ptr<runtime::Clock> clock_;
  std::shared_ptr<runtime::RandomSource> random_;
  Role role_;
  ngtcp2_conn* conn_ = nullptr;
  gnutls_session_t tls_ = nullptr;
  ngtcp2_crypto_conn_ref conn_ref_{};
  ngtcp2_path_storage path_{};
  std::shared_ptr<const CarrierServerVerifier> verifier_;
  std::optional<std::string> refusal_;
  std::map<std::int64_t, StreamState> streams_;
  std::optional<ngtcp2_connection_close_error> pending_close_;
  bool handshake_done_ = false;
  bool closed_ = false;
  std::string error_text_;
  std::uint64_t datagrams_sent_ = 0;
  std::uint64_t lost_on_closed_streams_ = 0;
  asio::steady_timer change_;
};

}  // namespace quenvex::transport::quic
