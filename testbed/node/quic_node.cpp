#include "node/quic_node.h"

#include <ngtcp2/ngtcp2.h>

#include <map>
#include <random>
#include <set>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "node/loopback.h"
#include "node/quic_bench_stream.h"
#include "node/quic_server_loop.h"
#include "node/relay_handoff.h"
#include "runtime/clock.h"
#include "runtime/random.h"
#include "transport/peer_constants.h"
#include "transport/quic/path_address.h"
#include "transport/quic/quic_engine.h"
#include "transport/quic/udp_socket.h"

namespace quenvex::testbed {

using transport::quic::addr_of;
using transport::quic::QuicEngine;
using transport::quic::StreamStatus;
using transport::quic::UdpSocket;
using Endpoint = asio::ip::udp::endpoint;

namespace {
// Echoed bytes the node keeps unacknowledged before it stops reading.
constexpr std::uint64_t kEchoBacklog = 4 * 1024 * 1024;
// Client bytes a relay may hold on their way to the target before the node
// stops reading the stream (and so stops returning flow-control credit).
constexpr std::size_t kRelayBacklog = 2 * 1024 * 1024;
constexpr std::size_t kRelayChunk = 64 * 1024;
}  // namespace

// One relayed stream: its hand-off to the relay's session on the relay thread.
struct RelayedStream {
  std::shared_ptr<RelayHandoff> handoff;
  Bytes output;  // the relay's answer on its way into the stream
  bool ended = false;
  bool closed = false;
  bool finished = false;
};

// One client's connection; it also judges the ClientHello its engine sees.
struct ServerConn final : transport::quic::ClientHelloGate {
  ServerConn(QuicNode::Impl& n, const Endpoint& from)
      : node(n),
        remote(from),
        engine(runtime::system_clock(), runtime::system_random(), transport::quic::Role::Server) {}
  ~ServerConn() override {
    for (auto& [_, r] : relayed)
      if (!r.closed) r.handoff->to_relay({}, r.ended, true, 0);
  }
  void seen_client_hello(ByteView message) override;
  bool accept_client_hello() override;

  QuicNode::Impl& node;
  Endpoint remote;
  QuicEngine engine;
  ClientHelloOffer offer;
  bool handshake_counted = false;
  std::map<std::int64_t, QuicBenchStream> bench;
  std::map<std::int64_t, RelayedStream> relayed;
};

struct QuicNode::Impl {
  explicit Impl(const QuicNodeConfig& c) : config(c), socket(io.get_executor()), timer(io) {}

  QuicNodeConfig config;
  // Relay sessions and their targets run here, on a thread of their own, so
  // the target's TCP work does not share the QUIC thread's core.
  asio::io_context relay_io;
  asio::executor_work_guard<asio::io_context::executor_type> relay_work{relay_io.get_executor()};
  std::thread relay_thread;
  asio::io_context io;
  UdpSocket socket;
  asio::steady_timer timer;
  Endpoint local;
  gnutls_certificate_credentials_t credentials = nullptr;
  std::map<Endpoint, std::unique_ptr<ServerConn>> conns;
  std::set<Endpoint> finished;  // closed connections: their stragglers are dropped
  std::vector<std::uint8_t> out;
  bool stopped = false;
  mutable std::mutex mutex;
  QuicNodeRecord record;

  ~Impl() {
    conns.clear();
    if (credentials) gnutls_certificate_free_credentials(credentials);
  }

  void on_datagram(const Endpoint& from, ByteView data, runtime::Instant received_at);
  void accept(const Endpoint& from, ByteView data, runtime::Instant received_at);
  void serve(ServerConn& conn);
  void echo(ServerConn& conn, std::int64_t id);
  void relay(ServerConn& conn, std::int64_t id);
  // Serves every connection soon, once, from the node's own loop.
  void schedule();
  bool scheduled = false;
};

void ServerConn::seen_client_hello(ByteView message) {
  const gnutls_datum_t datum{const_cast<std::uint8_t*>(message.data()),
                             static_cast<unsigned>(message.size())};
  offer = parse_client_hello(datum);
}

bool ServerConn::accept_client_hello() {
  const auto& cfg = node.config;
  const bool ok = cfg.fault != QuicFault::RejectToken &&
                  check_sni_token(offer.server_name, cfg.server_key, runtime::system_clock()->unix_seconds(),
                                  transport::kDecoyToleranceSeconds);
  std::lock_guard lock(node.mutex);
  node.record.hellos.push_back({remote, offer, ok});
  return ok;
}

void QuicNode::Impl::on_datagram(const Endpoint& from, ByteView data, runtime::Instant received_at) {
  if (data.empty() || !is_loopback(from.address())) return;
  if (auto it = conns.find(from); it != conns.end()) {
    // A client past its handshake sends no Initial: one from the same address
    // is a new connection from a reused port (the port rule hands a client the
    // port its last connection just let go of), and its predecessor is over.
    ngtcp2_pkt_hd hd{};
    const bool new_initial = it->second->engine.handshake_completed() &&
                             (data[0] & 0x80) != 0 && ngtcp2_accept(&hd, data.data(), data.size()) == 0;
    if (!new_initial) {
      it->second->engine.receive(data, received_at);
      return;
    }
    {
      std::lock_guard lock(mutex);
      record.closes.push_back("replaced by a new connection from the same address");
    }
    conns.erase(it);
  }
  if (finished.contains(from)) {
    // Stragglers of the closed connection are dropped; a new Initial is a
    // new connection (the port rule makes a client come back from the same port).
    ngtcp2_pkt_hd hd{};
    if (ngtcp2_accept(&hd, data.data(), data.size()) != 0) return;
    finished.erase(from);
  }
  if ((data[0] & 0x80) == 0) {  // not a long header: a client's preface
    std::lock_guard lock(mutex);
    record.prefaces.push_back({from, Bytes(data.begin(), data.end())});
    return;
  }
  if (config.fault == QuicFault::NoAnswer) return;
  if (from.port() == 0 || from.port() >= local.port()) {
    std::lock_guard lock(mutex);
    record.port_rule_refusals.push_back(from);
    return;
  }
  accept(from, data, received_at);
}

void QuicNode::Impl::accept(const Endpoint& from, ByteView data, runtime::Instant received_at) {
  ngtcp2_pkt_hd hd{};
  if (ngtcp2_accept(&hd, data.data(), data.size()) != 0) return;
  auto conn = std::make_unique<ServerConn>(*this, from);
  gnutls_session_t session = open_node_session(credentials);
  if (session == nullptr) return;
  if (conn->engine.start_server(addr_of(local), addr_of(from), hd, session, conn.get()) != 0) return;
  conn->engine.receive(data, received_at);
  conns.emplace(from, std::move(conn));
}

void QuicNode::Impl::serve(ServerConn& conn) {
  auto& engine = conn.engine;
  for (auto id = engine.next_stream(); id >= 0; id = engine.next_stream(id)) {
    if (!ngtcp2_is_bidi_stream(id) || (id & 1) != 0) continue;  // client-opened bidi only
    if (config.service == QuicNodeService::Bench) {
      conn.bench[id].serve(engine, id);
    } else if (config.service == QuicNodeService::Relay) {
      relay(conn, id);
    } else {
      echo(conn, id);
    }
  }
  if (engine.handshake_completed() && !conn.handshake_counted) {
    conn.handshake_counted = true;
    std::lock_guard lock(mutex);
    ++record.handshakes;
  }
}

void QuicNode::Impl::echo(ServerConn& conn, std::int64_t id) {
  auto& engine = conn.engine;
  std::array<std::uint8_t, 65536> chunk;  // filled before it is read
  std::uint64_t echoed = 0;
  StreamStatus s = engine.status(id);
  while (s.readable > 0 && s.unacked < kEchoBacklog && !s.finished) {
    const std::size_t n = engine.read(id, chunk);
    engine.write(id, ByteView(chunk.data(), n));
    echoed += n;
    s = engine.status(id);
  }
  if (s.fin_received && s.readable == 0 && !s.finished) engine.finish(id);
  if (echoed > 0) {
    std::lock_guard lock(mutex);
    record.bytes_echoed += echoed;
  }
}

// Each stream read is one chunk for the relay (one datagram of a UDP tunnel).
// What the relay sent goes into the stream first, so its answer leaves with
// this pass; what the stream holds is handed over in one batch.
void QuicNode::Impl::relay(ServerConn& conn, std::int64_t id) {
  auto& r = conn.relayed[id];
  if (!r.handoff) {
    r.handoff = RelayHandoff::open(
        *config.relay, relay_io.get_executor(), [this] { asio::post(io, [this] { schedule(); }); },
        kRelayBacklog);
  }
  auto& engine = conn.engine;
  const bool finish = r.handoff->take_output(r.output);
  if (!r.output.empty()) engine.write(id, r.output);
  if (finish && !r.finished) {
    r.finished = true;
    engine.finish(id);
  }
  std::vector<Bytes> chunks;
  std::size_t read = 0;
  StreamStatus s = engine.status(id);
  while (!r.closed && s.readable > 0 && !r.handoff->full() && read < kRelayBacklog) {
    Bytes chunk = r.handoff->spare_chunk();
    // A spare keeps its old bytes, so this zeroes only what it never held.
    chunk.resize(std::min<std::uint64_t>(kRelayChunk, s.readable));
    chunk.resize(engine.read(id, chunk));
    read += chunk.size();
    chunks.push_back(std::move(chunk));
    s = engine.status(id);
  }
  const bool end = s.fin_received && s.readable == 0 && !r.ended;
  const bool close = (s.reset_code || s.stop_code || s.closed) && !r.closed;
  r.ended = r.ended || end;
  r.closed = r.closed || close;
  if (!chunks.empty() || end || close || !s.closed) r.handoff->to_relay(std::move(chunks), end, close, s.unacked);
}

void QuicNode::Impl::schedule() {
  if (scheduled) return;
  scheduled = true;
  asio::post(io, [this] {
    scheduled = false;
    if (!stopped) quic_server::service_all(*this);
  });
}

QuicNode::QuicNode(QuicNodeConfig config) : config_(config) {}

QuicNode::~QuicNode() { stop(); }

namespace {
bool port_free(const asio::ip::address& address, std::uint16_t port) {
  asio::io_context io;
  asio::ip::udp::socket probe(io);
  std::error_code ec;
  probe.open(address.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
  if (!ec)
    probe.bind({address.is_v6() ? asio::ip::address(asio::ip::address_v6::any())
                                : asio::ip::address(asio::ip::address_v4::any()),
                port},
               ec);
  return !ec;
}
}  // namespace

std::error_code QuicNode::start() {
  if (!is_loopback(config_.address)) return std::make_error_code(std::errc::permission_denied);
  impl_ = std::make_unique<Impl>(config_);
  try {
    impl_->credentials = make_node_credentials(config_.server_key, config_.fault);
  } catch (const std::exception&) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::error_code ec;
  if (config_.port != 0) {
    ec = impl_->socket.bind({config_.address, config_.port});
  } else {
    // Below the kernel's ephemeral range, so nothing else is handed these
    // ports; the client binds the port just below ours, so it must be free.
    std::random_device rd;
    std::uniform_int_distribution<int> pick(20000, 32000);
    ec = std::make_error_code(std::errc::address_in_use);
    for (int attempt = 0; attempt < 500 && ec; ++attempt) {
      const auto port = static_cast<std::uint16_t>(pick(rd));
      if (!port_free(config_.address, static_cast<std::uint16_t>(port - 1))) continue;
      impl_->socket.close();
      ec = impl_->socket.bind({config_.address, port});
    }
  }
  if (ec) return ec;
  impl_->local = impl_->socket.local_endpoint();
  port_ = impl_->local.port();
  if (config_.service == QuicNodeService::Relay)
    impl_->relay_thread = std::thread([impl = impl_.get()] { impl->relay_io.run(); });
  quic_server::run(*impl_, thread_);
  return {};
}

void QuicNode::stop() {
  if (!impl_) return;
  asio::post(impl_->io, [impl = impl_.get()] { quic_server::shut_down(*impl); });
  if (thread_.joinable()) thread_.join();
  // After the QUIC thread's last hand-overs (each tunnel's close), which run first.
  asio::post(impl_->relay_io, [impl = impl_.get()] { impl->relay_io.stop(); });
  if (impl_->relay_thread.joinable()) impl_->relay_thread.join();
  impl_.reset();
}

void QuicNode::close_connections() {
  if (!impl_) return;
  asio::post(impl_->io, [impl = impl_.get()] {
    for (auto& [_, conn] : impl->conns) conn->engine.close_locally();
    quic_server::service_all(*impl);
  });
}

QuicNodeRecord QuicNode::record() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mutex);
  return impl_->record;
}

}  // namespace quenvex::testbed
