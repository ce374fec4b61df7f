#pragma once
// One QUIC connection as ngtcp2 runs it, without I/O: datagrams in, packet
// batches out, timers as instants. Holds the streams' buffers and the TLS
// session. The driver (the carrier's connection, the testbed's server, a
// test's pair) moves datagrams, fires expiries and calls write_batch after
// anything that may produce packets; the engine tells it of changes through
// the change hook and owns no timer or socket.
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "runtime/clock.h"
#include "runtime/random.h"
#include "transport/quic/transport_params.h"

namespace quenvex::transport::quic {

class CarrierServerVerifier;

// What a stream's reader or writer needs to know.
struct StreamStatus {
  bool known = false;                       // false: never opened here, or done and forgotten
  std::uint64_t readable = 0;               // bytes received and not yet read
  bool fin_received = false;                // the peer's data is complete
  std::optional<std::uint64_t> reset_code;  // the peer's RESET_STREAM
  std::optional<std::uint64_t> stop_code;   // the peer's STOP_SENDING
  std::uint64_t unacked = 0;                // written, not yet acknowledged
  std::uint64_t unsent = 0;                 // written, not yet packed into a packet
  bool finished = false;                    // our FIN is queued: no more writes
  bool closed = false;                      // both directions are over
};

struct PacketBatch {
  std::size_t bytes = 0;
  std::size_t segment = 0;
  std::size_t packets = 0;
};

// Server: sees each ClientHello before the handshake goes on.
class ClientHelloGate {
 public:
  virtual ~ClientHelloGate() = default;
  virtual void seen_client_hello(ByteView message) = 0;
  // False refuses the server name (unrecognized_name alert).
  virtual bool accept_client_hello() = 0;
};

class QuicEngine {
 public:
  QuicEngine(std::shared_ptr<runtime::Clock> clock, std::shared_ptr<runtime::RandomSource> random, Role role);
  ~QuicEngine();
  QuicEngine(const QuicEngine&) = delete;
  QuicEngine& operator=(const QuicEngine&) = delete;

  // Called after any change a waiting reader, writer or opener may care for.
  void set_change_hook(std::function<void()> hook);

  // The engine owns `tls` from here on, whether or not creation succeeds.
  // The client checks the server with `verifier` (null: the TLS session
  // verifies the peer by itself); the server shows each
  // ClientHello to `gate` (may be null), which must outlive the engine.
  int start_client(const ngtcp2_addr& local, const ngtcp2_addr& remote, gnutls_session_t tls,
                   std::shared_ptr<const CarrierServerVerifier> verifier);
  int start_server(const ngtcp2_addr& local, const ngtcp2_addr& remote, const ngtcp2_pkt_hd& hd,
                   gnutls_session_t tls, ClientHelloGate* gate);

  // `received_at` is when the datagram arrived (ReceiveStamp gives one per
  // datagram of a drain without a clock read for each).
  void receive(ByteView datagram, runtime::Instant received_at);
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
  // The same with an application error code and a reason phrase.
  void close_locally(std::uint64_t app_code, std::string_view reason);

  bool started() const;
  bool handshake_completed() const;
  // True once the connection has ended or its close is queued.
  bool closed() const;
  // Why the connection ended (or failed to start).
  const std::string& error_text() const;

  // Streams. Data written is copied and kept until acknowledged.
  std::expected<std::int64_t, std::string> open_bidi();
  bool can_open_bidi() const;
  StreamStatus status(std::int64_t id) const;
  // The first stream above `after` that the engine holds; -1 when none.
  std::int64_t next_stream(std::int64_t after = -1) const;
  std::size_t read(std::int64_t id, std::span<std::uint8_t> out);
  void write(std::int64_t id, ByteView data);
  void finish(std::int64_t id);
  // Abandons both directions: RESET_STREAM and STOP_SENDING with `code`.
  void reset(std::int64_t id, std::uint64_t code);
  // Stops the receive direction only (STOP_SENDING with `code`).
  void stop_reading(std::int64_t id, std::uint64_t code);
  // The application lets go: finish the send side, stop the receive side.
  void release(std::int64_t id);

  // Statistics.
  std::uint64_t datagrams_sent() const;
  std::uint64_t packets_lost() const;
  ngtcp2_duration smoothed_rtt() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quenvex::transport::quic
