/*
 * Accepts TCP connections on a loopback address on the caller's executor and serves each one in
 * its own detached coroutine. The socket is wrapped in a SendThreadTransport, passed through
 * with_handshake_fault, taken through the server side of the decoy TLS handshake and then handed
 * as an async stream to serve_h2 with the configured handler. The accept loop and every connection
 * hold the State by shared_ptr, so they outlive the TcpNode. stop() only closes the acceptor,
 * which ends the loop. An exception from one connection is logged and ends only that connection.
 */
#include "node/tcp_node.h"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "log/log.h"
#include "node/loopback.h"
#include "transport/connection/tcp_connection.h"
#include "transport/tls/tls_connection.h"

namespace quenvex::testbed {

namespace {

constexpr std::string_view kCategory = "quenvex::testbed";

// Reads and discards until a read fails or returns zero bytes. The Silent node keeps the
// connection open this way and never writes.
asio::awaitable<void> stay_silent(transport::Transport& t) {
  std::array<std::uint8_t, 4096> sink{};
  while (true) {
    auto n = co_await t.read_some(sink);
    if (!n || *n == 0) co_return;
  }
}

asio::awaitable<void> serve_connection(std::shared_ptr<TcpNode::State> state, asio::ip::tcp::socket socket) {
  const TcpNodeConfig& config = state->config;
  // Disables Nagle's algorithm so small records, such as handshake messages, leave without waiting
  // for an acknowledgement.
  socket.set_option(asio::ip::tcp::no_delay(true));
  auto sender = std::make_unique<SendThreadTransport>(
      std::make_unique<transport::TcpConnection>(std::move(socket)));
  // The raw pointer is taken before ownership moves into the TLS wrappers. It lets serve_h2 reach
  // the SendThreadTransport itself once those wrappers hide its type.
  SendThreadTransport* sending = sender.get();
  std::unique_ptr<transport::Transport> tcp = std::move(sender);
  if (config.fault == NodeFault::Silent) {
    co_await stay_silent(*tcp);
    co_return;
  }
  transport::tls::TlsConfig tls_config{
      .server_name = std::nullopt,
      .signing_key = Bytes(config.signing_key.begin(), config.signing_key.end()),
      .is_server = true,
      .decoy = true,
  };
  auto tls = transport::tls::TlsConnection::create(with_handshake_fault(std::move(tcp), config.fault),
                                                   std::move(tls_config), config.env);
  if (!tls) co_return;
  if (auto done = co_await tls->handshake(); !done) {
    // A probe or a broken client: the testbed relays nowhere, it closes.
    log::debug(kCategory, "[node] handshake failed: {}", done.error().display());
    co_return;
  }
  auto stream = std::move(*tls).into_async_stream();
  if (!stream) co_return;
  co_await serve_h2(std::move(*stream), *config.handler, config.fault, sending);
}

// Parameters, not lambda captures: the coroutine frame must own them.
asio::awaitable<void> serve_guarded(std::shared_ptr<TcpNode::State> state, asio::ip::tcp::socket socket) {
  try {
    co_await serve_connection(std::move(state), std::move(socket));
  } catch (const std::exception& e) {
    log::warn(kCategory, "[node] connection failed: {}", e.what());
  }
}

asio::awaitable<void> accept_loop(std::shared_ptr<TcpNode::State> state) {
  // as_tuple returns accept errors as values instead of throwing them, so the loop can tell a stop
  // from a passing failure.
  const auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);
  while (state->acceptor.is_open()) {
    auto [ec, socket] = co_await state->acceptor.async_accept(as_tuple);
    if (ec) {
      // operation_aborted, or a closed acceptor, means stop() ran. Any other error skips that
      // attempt and keeps accepting.
      if (ec == asio::error::operation_aborted || !state->acceptor.is_open()) co_return;
      continue;
    }
    ++state->accepted;
    // Each connection gets its own copy of the State pointer, so it runs to its end after the loop
    // or the TcpNode is gone.
    asio::co_spawn(state->acceptor.get_executor(), serve_guarded(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

std::expected<std::unique_ptr<TcpNode>, std::string> TcpNode::start(const asio::any_io_executor& ex,
                                                                    TcpNodeConfig config) {
  if (!is_loopback(config.listen.address())) return std::unexpected("the node listens on loopback only");
  if (!config.handler) config.handler = std::make_shared<EchoHandler>();
  auto state = std::shared_ptr<State>(new State{std::move(config), asio::ip::tcp::acceptor(ex), 0});
  asio::error_code ec;
  auto& acceptor = state->acceptor;
  acceptor.open(state->config.listen.protocol(), ec);
  // reuse_address lets a restarted node bind a port that still has connections in TIME_WAIT.
  if (!ec) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(state->config.listen, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Each step runs only if the previous one succeeded, so the first error is the one reported.
  if (ec) return std::unexpected(ec.message());
  // Read after bind, so a listen port of 0 reports the port that was actually assigned.
  const auto ep = acceptor.local_endpoint();
  asio::co_spawn(ex, accept_loop(state), asio::detached);
  return std::unique_ptr<TcpNode>(new TcpNode(std::move(state), ep));
}

TcpNode::~TcpNode() { stop(); }

void TcpNode::stop() {
  asio::error_code ignored;
  state_->acceptor.close(ignored);
}

}  // namespace quenvex::testbed
