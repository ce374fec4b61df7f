/*
 * A real client QUIC connection is joined to an in-process server engine over an in-memory wire,
 * on one io_context and one shared clock. The client's WirePath splits each batch into datagrams
 * and carries them to the server's inbox, then drains its own inbox. The Server coroutine sleeps
 * until a datagram arrives or the engine's timer is due, accepts the first Initial, feeds
 * datagrams and expiries to the engine, runs the app (echo_streams by default) and flushes its
 * packets back. Every datagram passes through the pair's fates, which can drop, hold, duplicate or
 * deliver it. connect starts the server loop, and the destructor stops it.
 */
#include "quic_pair.h"

#include <ngtcp2/ngtcp2.h>

#include <array>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "transport/peer_constants.h"
#include "transport/quic/path_address.h"
#include "transport/quic/udp_socket.h"

namespace quenvex::test {

using transport::quic::addr_of;
using transport::quic::QuicEngine;
using Endpoint = asio::ip::udp::endpoint;

namespace {
// Neither address is ever bound; they only label the wire's ends for the client path and the
// server engine.
const Endpoint kClientEnd{asio::ip::make_address("127.0.0.1"), 40000};
const Endpoint kServerEnd{asio::ip::make_address("127.0.0.1"), 40001};
}  // namespace

// Both directions of the wire. Each side's inbox wakes that side's reader.
struct QuicPair::Wire {
  // carried counts every datagram offered to this side, dropped ones included, and is the index
  // that fates receive.
  struct Inbox {
    explicit Inbox(const asio::any_io_executor& ex) : arrived(ex) {}
    std::deque<Bytes> datagrams;
    runtime::Signal arrived;
    std::optional<Bytes> held;
    std::size_t carried = 0;
  };
  explicit Wire(const asio::any_io_executor& ex) : to_server(ex), to_client(ex) {}

  Inbox to_server;
  Inbox to_client;
  Fates* fates = nullptr;

  // A Hold keeps one datagram back and appends it after the next one put in the inbox, so
  // datagrams 0 (Hold) and 1 (Deliver) arrive as 1, 0; a Hold while one is already held is
  // delivered like Deliver.
  void carry(Toward way, ByteView datagram) {
    Inbox& in = way == Toward::Server ? to_server : to_client;
    // With no fates function set, every datagram is delivered.
    const Fate fate = (fates && *fates) ? (*fates)(way, in.carried, datagram) : Fate::Deliver;
    ++in.carried;
    if (fate == Fate::Drop) return;
    if (fate == Fate::Hold && !in.held) {
      in.held = Bytes(datagram.begin(), datagram.end());
      return;
    }
    in.datagrams.emplace_back(datagram.begin(), datagram.end());
    if (fate == Fate::Duplicate) in.datagrams.emplace_back(datagram.begin(), datagram.end());
    if (in.held) {
      in.datagrams.push_back(std::move(*in.held));
      in.held.reset();
    }
    in.arrived.notify();
  }
};

namespace {

// The client's end of the wire, as its driver sees a socket.
class WirePath final : public transport::quic::DatagramPath {
 public:
  explicit WirePath(std::shared_ptr<QuicPair::Wire> wire) : wire_(std::move(wire)) {}

  Endpoint local_endpoint() const override { return kClientEnd; }
  // Waking the reader lets a pending wait_readable see the close and return bad_file_descriptor.
  void close() override {
    closed_ = true;
    wire_->to_client.arrived.notify();
  }
  // Splits on segment boundaries and the last piece may be shorter: 2500 bytes with a 1200-byte
  // segment go as 1200, 1200 and 100.
  std::error_code send_batch(const Endpoint&, ByteView data, std::size_t segment) override {
    if (closed_) return std::make_error_code(std::errc::bad_file_descriptor);
    for (std::size_t at = 0; at < data.size(); at += segment) {
      wire_->carry(Toward::Server, data.subspan(at, std::min(segment, data.size() - at)));
    }
    return {};
  }
  // Stops at a close even with datagrams left; every datagram is reported as coming from the
  // server end.
  std::size_t drain(const DatagramHandler& handler) override {
    std::size_t n = 0;
    auto& inbox = wire_->to_client.datagrams;
    while (!inbox.empty() && !closed_) {
      const Bytes datagram = std::move(inbox.front());
      inbox.pop_front();
      handler(kServerEnd, datagram);
      ++n;
    }
    return n;
  }
  // Loops because a wake can come with the inbox still empty; an exception thrown by the wait
  // becomes its error code.
  asio::awaitable<std::error_code> wait_readable() override {
    try {
      while (!closed_ && wire_->to_client.datagrams.empty()) co_await wire_->to_client.arrived.wait();
    } catch (const std::system_error& e) {
      co_return e.code();
    }
    co_return closed_ ? std::make_error_code(std::errc::bad_file_descriptor) : std::error_code();
  }
  // Carrying a datagram never waits, so the path is always writable.
  asio::awaitable<std::error_code> wait_writable() override { co_return std::error_code(); }

 private:
  std::shared_ptr<QuicPair::Wire> wire_;
  bool closed_ = false;
};

}  // namespace

// The server's driver: accepts the first Initial, then feeds datagrams and
// expiries to its engine and its packets to the wire.
struct QuicPair::Server final : transport::quic::ClientHelloGate {
  // The server's credentials come from the pair key with no fault, so handshakes succeed unless
  // the fates or the clock say otherwise.
  Server(QuicPair& p)
      : pair(p), credentials(testbed::make_node_credentials(kQuicPairKey, testbed::QuicFault::None)) {}
  // The engine goes first, so the session it was started with is gone before its credentials are
  // freed.
  ~Server() override {
    engine.reset();
    gnutls_certificate_free_credentials(credentials);
  }

  // Keeps the server name of the ClientHello, which accept_client_hello then checks as a token
  // against the pair key, the pair clock's second and the decoy tolerance.
  void seen_client_hello(ByteView message) override {
    const gnutls_datum_t datum{const_cast<std::uint8_t*>(message.data()),
                               static_cast<unsigned>(message.size())};
    server_name = testbed::parse_client_hello(datum).server_name;
  }
  bool accept_client_hello() override {
    return testbed::check_sni_token(server_name, kQuicPairKey, pair.clock->unix_seconds(),
                                    transport::kDecoyToleranceSeconds);
  }

  // A datagram that ngtcp2_accept rejects starts nothing and is not fed to any engine; a start
  // that fails is reported and cleared, so a later Initial can try again.
  void accept_initial(ByteView datagram) {
    ngtcp2_pkt_hd hd{};
    if (ngtcp2_accept(&hd, datagram.data(), datagram.size()) != 0) return;
    engine = std::make_unique<QuicEngine>(pair.clock, std::make_shared<ScriptedRandom>(),
                                          transport::quic::Role::Server);
    gnutls_session_t session = testbed::open_node_session(credentials);
    if (session == nullptr ||
        engine->start_server(addr_of(kServerEnd), addr_of(kClientEnd), hd, session, this) != 0) {
      ADD_FAILURE() << "the pair's server did not start: " << engine->error_text();
      engine.reset();
    }
  }

  // Until an engine exists, each datagram is tried as an Initial; the one that starts the engine
  // is then fed to it as well.
  void take_datagrams() {
    auto& inbox = pair.wire_->to_server.datagrams;
    while (!inbox.empty()) {
      const Bytes datagram = std::move(inbox.front());
      inbox.pop_front();
      if (!engine) accept_initial(datagram);
      if (engine) engine->receive(datagram, pair.clock->now());
    }
  }

  // Writes batches of up to eight packets into the 12000-byte buffer until the engine has nothing
  // left, carrying each packet as its own datagram.
  void flush() {
    std::array<std::uint8_t, 1500 * 8> out;
    for (;;) {
      const auto batch = engine->write_batch(out, 8);
      if (batch.bytes == 0) return;
      for (std::size_t at = 0; at < batch.bytes; at += batch.segment) {
        pair.wire_->carry(Toward::Client,
                          ByteView(out.data() + at, std::min(batch.segment, batch.bytes - at)));
      }
    }
  }

  // Waits for an arrival or for the engine's timer, whichever comes first; with no engine or no
  // timer it waits for an arrival alone.
  asio::awaitable<void> wait_for_work() {
    using namespace asio::experimental::awaitable_operators;
    auto& arrived = pair.wire_->to_server.arrived;
    const auto expiry = engine ? engine->expiry() : runtime::Instant::max();
    if (expiry == runtime::Instant::max()) {
      co_await arrived.wait();
    } else {
      (void)co_await (pair.clock->sleep_until(expiry) || arrived.wait());
    }
  }

  // stopped is checked again after each wake because the destructor sets it and then wakes this
  // loop; the expiry is handled only once it is due.
  asio::awaitable<void> run() {
    while (!stopped) {
      if (pair.wire_->to_server.datagrams.empty()) co_await wait_for_work();
      if (stopped) break;
      take_datagrams();
      if (!engine) continue;
      if (pair.clock->now() >= engine->expiry()) engine->handle_expiry();
      (pair.server_app ? pair.server_app : echo_streams)(*engine);
      flush();
    }
  }

  QuicPair& pair;
  gnutls_certificate_credentials_t credentials;
  std::unique_ptr<QuicEngine> engine;
  std::string server_name;
  bool running = false;
  bool stopped = false;
};

// The wire holds a pointer to the pair's fates, so a test can set them after construction and each
// carried datagram sees the current function.
QuicPair::QuicPair()
    : wire_(std::make_shared<Wire>(io.get_executor())), server_(std::make_unique<Server>(*this)) {
  wire_->fates = &fates;
}

// restart and poll let the woken server coroutine see stopped and return while the io_context and
// the wire still exist.
QuicPair::~QuicPair() {
  // Let the drivers end their loops before the context goes.
  server_->stopped = true;
  wire_->to_server.arrived.notify();
  io.restart();
  io.poll();
}

// The running flag makes the server loop spawn only once, however many times connect is called.
asio::awaitable<transport::quic::QuicResult<transport::quic::QuicConnection>> QuicPair::connect() {
  if (!server_->running) {
    server_->running = true;
    asio::co_spawn(io, server_->run(), asio::detached);
  }
  // Locals, not temporaries: g++ 12 destroys temporaries of a co_await
  // expression twice.
  std::unique_ptr<transport::quic::DatagramPath> path = std::make_unique<WirePath>(wire_);
  runtime::Environment env{clock, std::make_shared<ScriptedRandom>()};
  auto connection = co_await transport::quic::establish_quic_connection(
      std::move(path), kServerEnd, "pair.example", kQuicPairKey, std::move(env));
  co_return connection;
}

// Null until an Initial has been accepted.
QuicEngine* QuicPair::server() { return server_->engine.get(); }

std::size_t QuicPair::carried(Toward way) const {
  return way == Toward::Server ? wire_->to_server.carried : wire_->to_client.carried;
}

// Wakes the server loop with no datagram, so it runs the app and flushes again.
void QuicPair::poke() { wire_->to_server.arrived.notify(); }

// For each stream, reads and writes back while bytes are readable and the stream is not finished,
// then finishes it once the peer's FIN has come and nothing is left to read.
void echo_streams(QuicEngine& engine) {
  std::array<std::uint8_t, 65536> chunk;  // filled before it is read
  for (auto id = engine.next_stream(); id >= 0; id = engine.next_stream(id)) {
    auto s = engine.status(id);
    while (s.readable > 0 && !s.finished) {
      engine.write(id, ByteView(chunk.data(), engine.read(id, chunk)));
      s = engine.status(id);
    }
    if (s.fin_received && s.readable == 0 && !s.finished) engine.finish(id);
  }
}

}  // namespace quenvex::test
