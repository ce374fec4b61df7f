#pragma once
// Running a store's operations to their end in a test, failures included.
#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <QCoroTask>
#include <QString>

#include "qt_test_support.h"
#include "securestore/secure_storage.h"

namespace quenvex::securestore::test {

// What an operation gives: its value, or true for one without.
template <typename T>
using Result = std::conditional_t<std::is_void_v<T>, bool, T>;

// The operation's value, or the message of its SecureStorageException.
template <typename T>
QCoro::Task<std::expected<Result<T>, QString>> outcomeOf(QCoro::Task<T> operation) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(operation);
      co_return true;
    } else {
      co_return co_await std::move(operation);
    }
  } catch (const SecureStorageException& failure) {
    co_return std::unexpected(failure.message());
  }
}

// Runs an operation to its end: its value or its failure's message.
template <typename T>
std::expected<Result<T>, QString> outcome(QCoro::Task<T> operation) {
  return engine::test::runTask(outcomeOf(std::move(operation)));
}

// Runs an operation that must succeed and gives its value.
template <typename T>
Result<T> run(QCoro::Task<T> operation) {
  auto result = outcome(std::move(operation));
  if (!result) {
    ADD_FAILURE() << "store operation failed: " << result.error().toStdString();
    throw std::runtime_error("store operation failed");
  }
  return std::move(*result);
}

// Runs an operation that must fail and gives its message.
template <typename T>
QString failureOf(QCoro::Task<T> operation) {
  auto result = outcome(std::move(operation));
  if (result) {
    ADD_FAILURE() << "store operation succeeded where it should fail";
    throw std::runtime_error("store operation succeeded");
  }
  return result.error();
}

}  // namespace quenvex::securestore::test
