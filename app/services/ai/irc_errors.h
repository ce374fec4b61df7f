#pragma once
// The chat client's failures, by kind: a state error (the service cannot do
// what was asked in its present state) and the registration time-out.
#include <stdexcept>

#include <QString>

namespace quenvex::app {

class IrcStateError : public std::runtime_error {
 public:
  explicit IrcStateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class IrcTimeoutError : public std::runtime_error {
 public:
  explicit IrcTimeoutError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace quenvex::app
