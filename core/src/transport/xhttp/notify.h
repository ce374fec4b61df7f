#pragma once
// Wakes a waiting coroutine of the same io_context. A notify() that comes
// while nobody waits is kept for the next wait(). Honours cancellation: a
// wait cancelled from outside throws operation_aborted.
#include <cstdint>
#include <system_error>

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace quenvex::transport::xhttp {

class Notify {
 public:
  explicit Notify(const asio::any_io_executor& ex) : timer_(ex, asio::steady_timer::time_point::max()) {}

  void notify() {
    ++generation_;
    timer_.cancel();
  }

  asio::awaitable<void> wait() {
    if (generation_ == seen_) {
      co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      if (generation_ == seen_) throw std::system_error(asio::error::operation_aborted);
    }
    seen_ = generation_;
  }

 private:
  asio::steady_timer timer_;
  std::uint64_t generation_ = 0;
  std::uint64_t seen_ = 0;
};

}  // namespace quenvex::transport::xhttp
