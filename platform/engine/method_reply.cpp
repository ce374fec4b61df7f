#include "engine/method_reply.h"

namespace quenvex::engine {

void MethodReply::success(const EncodableValue& value) const { reply_.answer(encodeSuccessEnvelope(value)); }

void MethodReply::error(std::string code, std::optional<std::string> message, EncodableValue details) const {
  reply_.answer(encodeErrorEnvelope({std::move(code), std::move(message), std::move(details)}));
}

void MethodReply::notImplemented() const { reply_.answer({}); }

void MethodReply::respond(const MethodResponse& response) const { reply_.answer(encodeResponse(response)); }

}  // namespace quenvex::engine
