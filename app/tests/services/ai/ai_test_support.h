#pragma once
// Running a service's task to its end in a test, keeping its failure.
#include <exception>
#include <optional>
#include <string>

#include "services_test_support.h"

namespace quenvex::app::test {

// The failure the task ended with, or nullopt when it succeeded.
struct TaskOutcome {
  std::exception_ptr failure;
};

template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return runTask([](QCoro::Task<T> task) -> QCoro::Task<TaskOutcome> {
    try {
      co_await task;
    } catch (...) {
      co_return TaskOutcome{std::current_exception()};
    }
    co_return TaskOutcome{};
  }(std::move(task)), limit).failure;
}

// The failure's text; empty when there is none.
inline std::string failureText(const std::exception_ptr& failure) {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The failure is of type E.
template <typename E>
bool isFailure(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quenvex::app::test
