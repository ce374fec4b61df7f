#pragma once
// The caller end of a method channel: invokeMethod sends one call and resumes
// the awaiting coroutine on the main thread with the answer.
#include <string>

#include <QCoroTask>

#include "engine/binary_messenger.h"
#include "engine/method_codec.h"

namespace quenvex::engine {

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}

  // A reply that cannot be decoded comes back as the error "codec_error".
  QCoro::Task<MethodResponse> invokeMethod(std::string method, EncodableValue arguments = {}) const;
  const std::string& name() const { return name_; }

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace quenvex::engine
