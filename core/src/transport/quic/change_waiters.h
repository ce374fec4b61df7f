#pragma once
// Wakes every coroutine waiting for a change of one connection (a stream's
// reader and writer, an opener, the handshake). Each wait has its own
// runtime::Signal, so one notify wakes them all and none misses it.
#include <list>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "runtime/signal.h"

namespace quenvex::transport::quic {

class ChangeWaiters {
 public:
  explicit ChangeWaiters(const asio::any_io_executor& ex) : executor_(ex) {}
  ChangeWaiters(const ChangeWaiters&) = delete;
  ChangeWaiters& operator=(const ChangeWaiters&) = delete;

  void notify_all() {
    for (auto* signal : waiting_) signal->notify();
  }

  // Completes at the next notify_all(); a cancelled wait throws
  // operation_aborted.
  asio::awaitable<void> wait() {
    runtime::Signal signal(executor_);
    const auto it = waiting_.insert(waiting_.end(), &signal);
    struct Leave {
      std::list<runtime::Signal*>& list;
      std::list<runtime::Signal*>::iterator it;
      ~Leave() { list.erase(it); }
    } leave{waiting_, it};
    co_await signal.wait();
  }

 private:
  asio::any_io_executor executor_;
  std::list<runtime::Signal*> waiting_;
};

}  // namespace quenvex::transport::quic
