#pragma once
// Wakes one waiting coroutine of the same io_context. A notify() that comes
// while nobody waits is kept (one, not counted) for the next wait(). A wait
// cancelled from outside throws operation_aborted, so a caller can tell a
// wake-up from its own cancellation.
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace quenvex::runtime {

class Signal {
 public:
  explicit Signal(const asio::any_io_executor& ex) : timer_(ex, asio::steady_timer::time_point::max()) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void notify() {
    pending_ = true;
    timer_.cancel();
  }

  // Completes at once when a notification is pending; takes it either way.
  asio::awaitable<void> wait() {
    if (!pending_) {
      co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      if (!pending_) throw std::system_error(asio::error::operation_aborted);
    }
    pending_ = false;
  }

  bool pending() const { return pending_; }

 private:
  asio::steady_timer timer_;
  bool pending_ = false;
};

}  // namespace quenvex::runtime
