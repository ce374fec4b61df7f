#pragma once
// A completion signal that can be awaited by any number of coroutines:
// completed once, or failed once with an error; later attempts change
// nothing. Waiters resume from the event loop, never inside the call that
// completes it, so a socket callback never runs a caller's code re-entrantly.
#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

namespace quenvex::app {

class OneShot {
 public:
  bool isDone() const { return state_->done; }
  void complete() { finish(nullptr); }
  void fail(std::exception_ptr error) { finish(std::move(error)); }

  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const noexcept { return state->done; }
      void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
      void await_resume() const {
        if (state->error) std::rethrow_exception(state->error);
      }
    };
    return Awaiter{state_};
  }

 private:
  struct State {
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

  void finish(std::exception_ptr error) {
    if (state_->done) return;
    state_->done = true;
    state_->error = std::move(error);
    for (std::coroutine_handle<> waiter : std::exchange(state_->waiters, {})) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quenvex::app
