#pragma once
// Small coroutine helpers: a deadline on any awaitable, and a one-shot
// signal whose receiver also learns when the sender went away.
#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "runtime/clock.h"
#include "runtime/signal.h"

namespace quenvex::runtime {

// Races `op` against the clock. nullopt when the deadline came first; the
// operation is then cancelled through asio's cancellation slot.
template <typename T>
asio::awaitable<std::optional<T>> with_timeout(Clock& clock, Duration limit, asio::awaitable<T> op) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (std::move(op) || clock.sleep_for(limit));
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  co_return std::nullopt;
}

// Same for an operation without a value: true when it finished in time.
inline asio::awaitable<bool> with_timeout(Clock& clock, Duration limit, asio::awaitable<void> op) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (std::move(op) || clock.sleep_for(limit));
  co_return result.index() == 0;
}

namespace detail {
template <typename T>
struct OneShotState {
  explicit OneShotState(const asio::any_io_executor& ex) : sender_left(ex) {}
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  runtime::Signal sender_left;
};
}  // namespace detail

template <typename T>
class OneShotReceiver;

// The sending end: send() once, or let it go (the receiver then gets nullopt).
template <typename T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneShotSender() { release(); }

  void send(T v) {
    if (!state_) return;
    state_->value = std::move(v);
    release();
  }
  bool receiver_closed() const { return !state_ || state_->receiver_gone; }

 private:
  void release() {
    if (!state_) return;
    state_->sender_gone = true;
    state_->sender_left.notify();
    state_.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver() { close(); }

  // The value, or nullopt once the sender is gone without sending.
  // Cancellable: a cancelled wait throws operation_aborted.
  asio::awaitable<std::optional<T>> wait() {
    while (state_ && !state_->sender_gone) co_await state_->sender_left.wait();
    if (!state_) co_return std::nullopt;
    co_return std::move(state_->value);
  }
  bool ready() const { return !state_ || state_->sender_gone; }
  void close() {
    if (state_) state_->receiver_gone = true;
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot(const asio::any_io_executor& ex) {
  auto state = std::make_shared<detail::OneShotState<T>>(ex);
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace quenvex::runtime
