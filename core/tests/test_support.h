#pragma once
// Shared test seams: scripted randomness and the one way tests run a
// coroutine to its end.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "crypto/bytes.h"
#include "runtime/environment.h"
#include "runtime/manual_clock.h"

namespace quenvex::test {

// Hands out queued 32-bit values first, then a fixed counter sequence; fill()
// is deterministic too.
class ScriptedRandom final : public runtime::RandomSource {
 public:
  void push(std::uint32_t v) { queue_.push_back(v); }
  std::uint32_t next_u32() override {
    ++drawn_;
    if (!queue_.empty()) {
      auto v = queue_.front();
      queue_.pop_front();
      return v;
    }
    return counter_++;
  }
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(counter_++ * 131 + 7);
  }
  std::size_t pending() const { return queue_.size(); }
  std::size_t drawn() const { return drawn_; }

 private:
  std::deque<std::uint32_t> queue_;
  std::uint32_t counter_ = 0;
  std::size_t drawn_ = 0;
};

struct RunOptions {
  // With a manual clock, time jumps to the next sleeper's deadline whenever
  // the context has been quiet for a moment, so long waits cost no real time.
  runtime::ManualClock* clock = nullptr;
  // How long the context must be quiet before time jumps. Zero for a world
  // without threads or sockets: the context then is quiet as soon as nothing
  // is ready, and a coroutine that waits while nothing is ready and nobody
  // sleeps has stalled.
  std::chrono::milliseconds quiet = std::chrono::milliseconds(20);
  // Real time the coroutine may take before the test fails.
  std::chrono::milliseconds limit = std::chrono::seconds(20);
};

struct FakeEnv {
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
  runtime::Environment env() const { return {clock, random}; }
  // For run() in a world without sockets or threads, on this clock.
  RunOptions in_memory() const { return {.clock = clock.get(), .quiet = std::chrono::milliseconds(0)}; }
};

namespace detail {

// What run() waits for, shared with the coroutine: one given up on stays on
// its io_context and may still end in a later run.
template <typename T>
struct RunState {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  std::exception_ptr error;
  bool done = false;
};

// Through a void coroutine: results need not be default-constructible.
template <typename T>
asio::awaitable<void> store_result(std::shared_ptr<RunState<T>> state, asio::awaitable<T> inner) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(inner);
    state->result.emplace(true);
  } else {
    state->result.emplace(co_await std::move(inner));
  }
}

}  // namespace detail

// Runs `op` on `io` until it finishes and returns its value; other work on
// `io` (a node's accept loop) stays there for later calls. Rethrows what the
// coroutine threw. Fails the test, by throwing, when the coroutine stalls
// (nothing left to run and no sleeper to wake) or overruns `limit`.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> op, RunOptions options = {}) {
  auto state = std::make_shared<detail::RunState<T>>();
  asio::co_spawn(io, detail::store_result<T>(state, std::move(op)), [state](std::exception_ptr e) {
    state->error = e;
    state->done = true;
  });
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  while (!state->done) {
    io.restart();
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "coroutine overran its limit of " << options.limit.count() << " ms";
      throw std::runtime_error("coroutine overran its limit");
    }
    const bool in_memory = options.quiet.count() == 0;
    if ((in_memory ? io.poll() : io.run_one_for(options.quiet)) > 0) continue;
    if (options.clock && options.clock->advance_to_next()) continue;
    if (in_memory || io.stopped()) {
      ADD_FAILURE() << "coroutine stalled: nothing left to run and no timer to wake";
      throw std::runtime_error("coroutine stalled");
    }
  }
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->result);
}

// The same on a fresh io_context.
template <typename T>
T run(asio::awaitable<T> op, RunOptions options = {}) {
  asio::io_context io;
  return run(io, std::move(op), options);
}

inline Bytes hex(std::string_view s) { return decode_hex(s).value(); }

template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view s) {
  auto b = hex(s);
  std::array<std::uint8_t, N> out{};
  if (b.size() != N) ADD_FAILURE() << "hex fixture of wrong length: " << s;
  std::copy_n(b.begin(), std::min(N, b.size()), out.begin());
  return out;
}

}  // namespace quenvex::test
