/*
 * A loopback QUIC test origin that answers framed requests on client-opened streams. start loads
 * the PEM credentials, binds a UDP port and passes Impl and thread_ to quic_server::run. Datagrams
 * reach on_datagram, keyed by the sender's endpoint: a known peer's engine takes them, and a
 * packet that ngtcp2 accepts as a connection start creates a new OriginConn. serve gathers each
 * client stream's bytes until FIN, then answer parses the frame, records it and writes the reply
 * that the configured fault calls for. The record is guarded by mutex, because the origin thread
 * fills it while record() copies it on the caller's thread.
 */
#include "origin/quic_origin.h"

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <map>
#include <set>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "node/loopback.h"
#include "node/quic_server_loop.h"
#include "runtime/clock.h"
#include "runtime/random.h"
#include "transport/quic/client_config.h"
#include "transport/quic/path_address.h"
#include "transport/quic/quic_engine.h"
#include "transport/quic/udp_socket.h"

namespace quenvex::testbed {

using transport::quic::addr_of;
using transport::quic::QuicEngine;
using transport::quic::UdpSocket;
using Endpoint = asio::ip::udp::endpoint;

namespace {

// Every request frame opens with a 2-byte path length and a 4-byte body length, so 6 bytes come
// before the path.
constexpr std::size_t kHeader = 6;

// Reads width bytes from at onward as one big-endian number, so 00 05 gives 5. The caller must
// ensure at + width is within b.
std::uint32_t be(ByteView b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | b[at + i];
  return v;
}

// Appends the low width bytes of v, most significant first, so 200 with width 2 gives 00 C8.
void put_be(Bytes& out, std::uint32_t v, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length field is passed apart from the body so that a fault can state a length that differs
// from the real body size.
Bytes response_frame(std::uint16_t status, ByteView body, std::uint32_t length_field) {
  Bytes out;
  put_be(out, status, 2);
  put_be(out, length_field, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Sets up a TLS 1.3 server session for ngtcp2 with the given credentials. If any step fails, the
// half-configured session is freed and nullptr is returned.
gnutls_session_t open_origin_session(gnutls_certificate_credentials_t credentials) {
  gnutls_session_t session = nullptr;
  if (gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA) < 0) return nullptr;
  const bool ok =
      gnutls_priority_set_direct(session, transport::quic::kTls13OnlyPriority.data(), nullptr) == 0 &&
      ngtcp2_crypto_gnutls_configure_server_session(session) == 0 &&
      gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials) == 0;
  if (ok) return session;
  gnutls_deinit(session);
  return nullptr;
}

}  // namespace

// Holds the state for one peer endpoint; answered keeps serve from answering a stream again when
// it walks the streams later.
struct OriginConn {
  explicit OriginConn(const Endpoint& from)
      : remote(from),
        engine(runtime::system_clock(), runtime::system_random(), transport::quic::Role::Server) {}
  Endpoint remote;
  QuicEngine engine;
  bool handshake_counted = false;
  std::map<std::int64_t, Bytes> requests;  // bytes so far of each stream's request
  std::set<std::int64_t> answered;
};

struct QuicOrigin::Impl {
  explicit Impl(const QuicOriginConfig& c) : config(c), socket(io.get_executor()), timer(io) {}
  // conns is cleared first because each engine's TLS session was given credentials, so the
  // credentials must outlive those sessions.
  ~Impl() {
    conns.clear();
    if (credentials) gnutls_certificate_free_credentials(credentials);
  }

  QuicOriginConfig config;
  asio::io_context io;
  UdpSocket socket;
  asio::steady_timer timer;
  Endpoint local;
  gnutls_certificate_credentials_t credentials = nullptr;
  std::map<Endpoint, std::unique_ptr<OriginConn>> conns;
  std::set<Endpoint> finished;
  std::vector<std::uint8_t> out;
  bool stopped = false;
  mutable std::mutex mutex;
  QuicOriginRecord record;

  void on_datagram(const Endpoint& from, ByteView data, runtime::Instant received_at);
  void serve(OriginConn& conn);
  void answer(OriginConn& conn, std::int64_t id, ByteView request);
};

// Drops empty datagrams and datagrams from non-loopback senders. A new connection is stored only
// after start_server and its first receive; if either setup step fails, the OriginConn is dropped.
void QuicOrigin::Impl::on_datagram(const Endpoint& from, ByteView data, runtime::Instant received_at) {
  if (data.empty() || !is_loopback(from.address())) return;
  if (auto it = conns.find(from); it != conns.end()) {
    it->second->engine.receive(data, received_at);
    return;
  }
  ngtcp2_pkt_hd hd{};
  if (ngtcp2_accept(&hd, data.data(), data.size()) != 0) return;  // stragglers of a closed connection
  finished.erase(from);
  auto conn = std::make_unique<OriginConn>(from);
  gnutls_session_t session = open_origin_session(credentials);
  if (session == nullptr) return;
  if (conn->engine.start_server(addr_of(local), addr_of(from), hd, session, nullptr) != 0) return;
  conn->engine.receive(data, received_at);
  conns.emplace(from, std::move(conn));
}

void QuicOrigin::Impl::serve(OriginConn& conn) {
  auto& engine = conn.engine;
  for (auto id = engine.next_stream(); id >= 0; id = engine.next_stream(id)) {
    // Only client-initiated bidirectional streams carry requests, and their ids have the low bit
    // clear (0, 4, 8…). Streams already answered are skipped.
    if (!ngtcp2_is_bidi_stream(id) || (id & 1) != 0 || conn.answered.contains(id)) continue;
    Bytes& request = conn.requests[id];
    std::array<std::uint8_t, 65536> chunk;  // filled before it is read
    auto s = engine.status(id);
    // The bytes are appended to the map entry, which persists across calls, so a request that
    // arrives over several packets builds up until FIN.
    while (s.readable > 0) {
      const std::size_t n = engine.read(id, chunk);
      request.insert(request.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
      s = engine.status(id);
    }
    if (!s.fin_received) continue;
    // The stream is marked before answer runs, so malformed or NeverAnswer streams are not
    // processed twice either.
    conn.answered.insert(id);
    answer(conn, id, request);
  }
  if (engine.handshake_completed() && !conn.handshake_counted) {
    // The flag ensures each connection's handshake is counted only once.
    conn.handshake_counted = true;
    std::lock_guard lock(mutex);
    ++record.handshakes;
  }
}

// The frame must be exactly header + path + body. For example 00 02 00 00 00 03 "/a" "xyz" is 11 =
// 6 + 2 + 3 bytes, and it is echoed as 00 C8 00 00 00 06 "/a\nxyz". Other sizes are dropped
// unrecorded and the stream gets no reply.
void QuicOrigin::Impl::answer(OriginConn& conn, std::int64_t id, ByteView request) {
  if (request.size() < kHeader) return;
  const std::size_t path_len = be(request, 0, 2);
  const std::size_t body_len = be(request, 2, 4);
  if (request.size() != kHeader + path_len + body_len) return;
  const std::string path(request.begin() + kHeader,
                         request.begin() + static_cast<std::ptrdiff_t>(kHeader + path_len));
  const Bytes body(request.begin() + static_cast<std::ptrdiff_t>(kHeader + path_len), request.end());
  {
    std::lock_guard lock(mutex);
    // The request is recorded before the fault is chosen, so every well-formed request appears in
    // the record, even under NeverAnswer.
    record.requests.push_back({path, body});
  }
  Bytes echo(path.begin(), path.end());
  echo.push_back('\n');
  echo.insert(echo.end(), body.begin(), body.end());
  Bytes frame;
  switch (config.fault) {
    case QuicOriginFault::None:
      frame = response_frame(200, echo, static_cast<std::uint32_t>(echo.size()));
      break;
    // These are the two status bytes of 200 followed by a single byte of the length field.
    case QuicOriginFault::ShortFrame: frame = {0, 200, 0}; break;
    case QuicOriginFault::LengthMismatch:
      frame = response_frame(200, echo, static_cast<std::uint32_t>(echo.size() + 1));
      break;
    case QuicOriginFault::Oversized: {
      const Bytes big(1024 * 1024, 'x');
      frame = response_frame(200, big, static_cast<std::uint32_t>(big.size()));
      break;
    }
    case QuicOriginFault::NeverAnswer: return;
  }
  conn.engine.write(id, frame);
  // Finishing the stream sends FIN, so the client can tell where the response ends.
  conn.engine.finish(id);
}

QuicOrigin::QuicOrigin(QuicOriginConfig config) : config_(std::move(config)) {}

QuicOrigin::~QuicOrigin() { stop(); }

std::error_code QuicOrigin::start() {
  // A non-loopback address is refused before anything is allocated.
  if (!is_loopback(config_.address)) return std::make_error_code(std::errc::permission_denied);
  impl_ = std::make_unique<Impl>(config_);
  // If the certificate or key fails to load, impl_ stays set, so stop still tears it down.
  if (gnutls_certificate_allocate_credentials(&impl_->credentials) < 0 ||
      gnutls_certificate_set_x509_key_file(impl_->credentials, config_.certificate_file.c_str(),
                                           config_.key_file.c_str(), GNUTLS_X509_FMT_PEM) < 0) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  // Binding to port 0 lets the system pick the port, and local_endpoint reads back which one it
  // chose.
  if (auto ec = impl_->socket.bind({config_.address, 0})) return ec;
  impl_->local = impl_->socket.local_endpoint();
  local_ = impl_->local;
  quic_server::run(*impl_, thread_);
  return {};
}

void QuicOrigin::stop() {
  if (!impl_) return;
  // shut_down is posted so that it runs on the thread running io rather than the caller's thread;
  // Impl is destroyed only after that thread is joined.
  asio::post(impl_->io, [impl = impl_.get()] { quic_server::shut_down(*impl); });
  if (thread_.joinable()) thread_.join();
  impl_.reset();
}

QuicOriginRecord QuicOrigin::record() const {
  if (!impl_) return {};
  // The record is copied under the lock, so the caller gets a snapshot while serving continues.
  std::lock_guard lock(impl_->mutex);
  return impl_->record;
}

}  // namespace quenvex::testbed
