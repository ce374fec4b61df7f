#pragma once
// Shared test seams: scripted randomness and a way to run a coroutine to the
// end on a manual clock.
#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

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

struct FakeEnv {
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
  runtime::Environment env() const { return {clock, random}; }
};

// Runs `make()`'s awaitable on a fresh io_context, advancing the manual clock
// whenever nothing else is ready. Rethrows what the coroutine threw.
template <typename Make>
auto run_on_clock(runtime::ManualClock& clock, Make make) {
  asio::io_context io;
  using T = typename decltype(make())::value_type;
  std::exception_ptr error;
  bool done = false;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(io, make(), [&](std::exception_ptr e) { error = e, done = true; });
    EXPECT_TRUE(clock.run_advancing(io, [&] { return done; }));
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    asio::co_spawn(io, make(), [&](std::exception_ptr e, T v) {
      error = e, done = true;
      if (!e) result = std::move(v);
    });
    EXPECT_TRUE(clock.run_advancing(io, [&] { return done; }));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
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
