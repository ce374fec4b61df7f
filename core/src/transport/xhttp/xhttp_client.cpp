/*
 * Opens an HTTP/2 client connection over a TLS record stream and runs it as a detached coroutine.
 * connect turns the TLS connection into an async stream, creates the session, and ties the session
 * to a pump that owns the stream. It then flushes the first output and spawns connection_task,
 * which owns all I/O until the pump stops. The session is shared by the task and SendRequest. One
 * alive flag is shared by the session, the task and the client, and TaskEnd sets it false. A
 * process-wide counter tracks running tasks for log lines.
 */
#include "transport/xhttp/xhttp_client.h"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "log/log.h"
#include "transport/xhttp/user_agent.h"

namespace quenvex::transport::xhttp {

namespace {

// The record stream and the pump that drives it; owned by the connection
// task, so no I/O object outlives the runtime that made it.
struct ConnectionIo {
  // Members initialize in declaration order, so stream must stay declared before pump, which is
  // built from it.
  ConnectionIo(tls::TlsAsyncStream s, nghttp2_session* session, const asio::any_io_executor& ex)
      : stream(std::move(s)), pump(session, stream, ex) {}
  tls::TlsAsyncStream stream;
  H2Pump pump;
};

// Runs when the task finishes or its frame is dropped with the runtime.
struct TaskEnd {
  std::shared_ptr<H2ClientSession> session;
  std::shared_ptr<std::atomic<bool>> alive;
  // Defaults to a Closed error so a frame destroyed before the coroutine finishes still reports a
  // cause; connection_task overwrites it when it runs to its end.
  std::optional<H2Error> error = H2Error::closed("connection task dropped with its runtime");

  ~TaskEnd() {
    try {
      session->on_connection_end(error);
      alive->store(false);
      // fetch_sub returns the count before the decrement, so one is subtracted: three running
      // tasks log active=2.
      const auto active = active_h2_connection_tasks().fetch_sub(1) - 1;
      if (error)
        log::debug(log::category::kXhttp, "[h2] connection task ended error={}, active={}", error->display(),
                   active);
      else
        log::debug(log::category::kXhttp, "[h2] connection task ended, active={}", active);
    } catch (const std::exception&) {
      // A destructor must not throw; the flag and counter are already set.
    }
  }
};

asio::awaitable<void> connection_task(std::shared_ptr<H2ClientSession> session,
                                      std::unique_ptr<ConnectionIo> io,
                                      std::shared_ptr<std::atomic<bool>> alive) {
  TaskEnd end{.session = session, .alive = std::move(alive)};
  try {
    auto error = co_await io->pump.run();
    // A pump run with no error of its own takes whatever end cause the session recorded.
    end.error = error ? error : session->end_cause();
  } catch (const std::exception& e) {
    end.error = H2Error::closed(e.what());
  }
}

}  // namespace

std::atomic<std::uint64_t>& active_h2_connection_tasks() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

asio::awaitable<XhttpResult<XhttpClient>> XhttpClient::connect(tls::TlsConnection tls,
                                                               runtime::Environment env) {
  // Without a server name the authority is empty, which build_post_request rejects as an invalid
  // uri authority.
  std::string authority = tls.config().server_name.value_or("");
  std::string user_agent = random_user_agent(*env.random);
  auto stream = std::move(tls).into_async_stream();
  if (!stream) co_return std::unexpected(XhttpError::tls_stream(stream.error()));

  const auto ex = co_await asio::this_coro::executor;
  auto session = H2ClientSession::create(ex);
  if (!session) co_return std::unexpected(XhttpError::h2(session.error()));
  auto io = std::make_unique<ConnectionIo>(std::move(*stream), (*session)->native(), ex);
  (*session)->attach(&io->pump);
  // The pump is attached before this flush so the session's first output goes out through it. If
  // the flush fails, the session is told the connection ended, and no task is spawned and no count
  // is taken.
  if (auto error = co_await io->pump.flush()) {
    (*session)->on_connection_end(error);
    co_return std::unexpected(XhttpError::h2(*error));
  }

  const auto active = active_h2_connection_tasks().fetch_add(1) + 1;
  log::debug(log::category::kXhttp, "[h2] connection task started, active={}", active);
  // This one flag is shared by the session, the spawned task and the returned client, so all three
  // see the task's end.
  auto alive = std::make_shared<std::atomic<bool>>(true);
  (*session)->set_accepting_flag(alive);
  asio::co_spawn(ex, connection_task(*session, std::move(io), alive), asio::detached);
  co_return XhttpClient(std::move(authority), std::move(user_agent), SendRequest(*session), std::move(alive));
}

XhttpConnection XhttpClient::into_connection() && {
  return XhttpConnection(std::move(send_request_), std::make_shared<const std::string>(std::move(authority_)),
                         std::make_shared<const std::string>(std::move(user_agent_)), std::move(alive_));
}

asio::awaitable<XhttpResult<std::optional<Bytes>>> read_body_chunk(ResponseBody& body) {
  auto chunk = co_await body.next_chunk();
  if (!chunk) co_return std::unexpected(XhttpError::h2(chunk.error()));
  co_return std::move(*chunk);
}

}  // namespace quenvex::transport::xhttp
