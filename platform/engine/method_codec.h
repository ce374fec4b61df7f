#pragma once
// The method envelope over the standard codec: a call is the method name (a
// string) and one argument; a reply is byte 0 and a value, or byte 1 and an
// error (code string, message string or null, details of any kind). An empty
// reply means the method is not implemented.
#include <optional>
#include <string>
#include <variant>

#include "engine/standard_codec.h"

namespace quenvex::engine {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
  friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

struct MethodSuccess {
  EncodableValue value;
  friend bool operator==(const MethodSuccess&, const MethodSuccess&) = default;
};

struct MethodError {
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;
  friend bool operator==(const MethodError&, const MethodError&) = default;
};

struct MethodNotImplemented {
  friend bool operator==(const MethodNotImplemented&, const MethodNotImplemented&) = default;
};

// What the caller of a method gets back.
using MethodResponse = std::variant<MethodSuccess, MethodError, MethodNotImplemented>;

Bytes encodeMethodCall(const MethodCall& call);
std::expected<MethodCall, CodecError> decodeMethodCall(std::span<const std::uint8_t> message);

Bytes encodeSuccessEnvelope(const EncodableValue& value);
Bytes encodeErrorEnvelope(const MethodError& error);
// Not implemented travels as an empty reply.
Bytes encodeResponse(const MethodResponse& response);
std::expected<MethodResponse, CodecError> decodeResponse(std::span<const std::uint8_t> reply);

}  // namespace quenvex::engine
