#pragma once
// The typed answer of a method-call handler: a value, an error or not
// implemented, encoded once here. Exactly one of them per call (BinaryReply).
#include "engine/binary_reply.h"
#include "engine/method_codec.h"

namespace quenvex::engine {

class MethodReply {
 public:
  explicit MethodReply(BinaryReply reply) : reply_(std::move(reply)) {}

  void success(const EncodableValue& value = {}) const;
  void error(std::string code, std::optional<std::string> message = std::nullopt,
             EncodableValue details = {}) const;
  void notImplemented() const;
  void respond(const MethodResponse& response) const;

 private:
  BinaryReply reply_;
};

}  // namespace quenvex::engine
