/*
 * Runs one asynchronous request on a private single-threaded io_context. run_request spawns the
 * coroutine from start() under the request limit, lets the caller's loop drive the io_context
 * until the completion handler has set an outcome, then tears down before returning. The handler
 * maps an exception to InternalFailure, a value to itself, and an empty optional (the limit won)
 * to TimedOut.
 */
#include "ffi/request_runtime.h"

#include <memory>

#include <asio/co_spawn.hpp>

#include "runtime/async.h"

namespace quenvex::ffi {

namespace {

using client::api::ApiResult;
using client::api::HttpResponse;

// Enough rounds for posted teardown (connection drivers seeing their pool
// entry gone, TLS close) to run; whatever is left is destroyed with the
// runtime.
constexpr int kTeardownRounds = 100;

// Rethrows only to read the message; anything not derived from std::exception gets a fixed text.
std::string what_of(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

void tear_down(const quenvex_context& context, asio::io_context& io) {
  context.selector->pool()->clear();
  // restart is needed because a stopped io_context would otherwise make poll return 0 at once and
  // run no teardown.
  io.restart();
  // Each round runs the ready handlers; the loop ends on a round that ran nothing, or after 100
  // rounds.
  for (int round = 0; round < kTeardownRounds && io.poll() > 0; ++round) {
  }
}

}  // namespace

void run_flat_out(asio::io_context& io, const std::function<bool()>& done) {
  // run_one returning 0 means no work remains, so the outcome stays empty and run_request reports
  // the runtime stopping.
  while (!done())
    if (io.run_one() == 0) return;
}

RequestOutcome run_request(const quenvex_context& context, const RequestStart& start, const RunLoop& loop) {
  std::unique_ptr<asio::io_context> io;
  try {
    io = std::make_unique<asio::io_context>(1);
  } catch (...) {
    return RuntimeUnavailable{};
  }
  std::optional<RequestOutcome> outcome;
  auto& clock = *context.selector->env().clock;
  asio::co_spawn(*io, runtime::with_timeout(clock, kRequestLimit, start()),
                 [&](std::exception_ptr e, std::optional<ApiResult<HttpResponse>> result) {
                   if (e)
                     outcome = InternalFailure{what_of(e)};
                   else if (result)
                     outcome = std::move(*result);
                   else
                     outcome = TimedOut{};
                 });
  loop(*io, [&] { return outcome.has_value(); });
  tear_down(context, *io);
  io.reset();
  if (!outcome) return InternalFailure{"the request's runtime stopped before an answer"};
  return std::move(*outcome);
}

}  // namespace quenvex::ffi
