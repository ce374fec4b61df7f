#pragma once
// The runtime of one request: an io_context of its own on the calling
// thread, the request raced against its time limit, and a teardown that
// leaves nothing of the request running or pooled once the call returns.
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "client/api/api_error.h"
#include "client/api/http_codec.h"
#include "ffi/context.h"

namespace quenvex::ffi {

inline constexpr auto kRequestLimit = std::chrono::seconds(45);

// Drives the runtime until `done()` holds. The exports run it flat out;
// tests step a manual clock in between.
using RunLoop = std::function<void(asio::io_context& io, const std::function<bool()>& done)>;
void run_flat_out(asio::io_context& io, const std::function<bool()>& done);

struct RuntimeUnavailable {};  // the io_context could not be built
struct TimedOut {};
struct InternalFailure {  // the request threw, or the runtime stopped without an answer
  std::string what;
};
using RequestOutcome = std::variant<client::api::ApiResult<client::api::HttpResponse>, RuntimeUnavailable,
                                    TimedOut, InternalFailure>;

using RequestStart = std::function<asio::awaitable<client::api::ApiResult<client::api::HttpResponse>>()>;

// Runs what `start` begins under the request limit on the context's clock.
// Before returning, the context's pool lets go of the connections this
// runtime drove, their teardown runs, and the runtime is destroyed.
RequestOutcome run_request(const quenvex_context& context, const RequestStart& start, const RunLoop& loop);

}  // namespace quenvex::ffi
