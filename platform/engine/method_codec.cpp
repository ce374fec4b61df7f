#include "engine/method_codec.h"

namespace quenvex::engine {
namespace {

constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

// Reads one value that must be a string, or (where a message may be absent) null.
std::expected<EncodableValue, CodecError> readTextOrNull(ValueReader& reader, bool nullAllowed) {
  const std::size_t start = reader.offset();
  auto value = reader.readValue();
  if (!value) return value;
  if (std::holds_alternative<std::string>(*value) || (nullAllowed && value->isNull())) return value;
  return std::unexpected(CodecError{CodecErrorKind::BadEnvelope, start});
}

std::expected<std::string, CodecError> readText(ValueReader& reader) {
  auto value = readTextOrNull(reader, false);
  if (!value) return std::unexpected(value.error());
  return std::get<std::string>(std::move(*value).variant());
}

std::expected<std::optional<std::string>, CodecError> readOptionalText(ValueReader& reader) {
  auto value = readTextOrNull(reader, true);
  if (!value) return std::unexpected(value.error());
  if (value->isNull()) return std::nullopt;
  return std::get<std::string>(std::move(*value).variant());
}

std::expected<MethodResponse, CodecError> readError(ValueReader& reader) {
  auto code = readText(reader);
  if (!code) return std::unexpected(code.error());
  auto message = readOptionalText(reader);
  if (!message) return std::unexpected(message.error());
  auto details = reader.readValue();
  if (!details) return std::unexpected(details.error());
  return MethodError{std::move(*code), std::move(*message), std::move(*details)};
}

}  // namespace

Bytes encodeMethodCall(const MethodCall& call) {
  Bytes message;
  appendValue(message, call.method);
  appendValue(message, call.arguments);
  return message;
}

std::expected<MethodCall, CodecError> decodeMethodCall(std::span<const std::uint8_t> message) {
  ValueReader reader(message);
  auto method = readText(reader);
  if (!method) return std::unexpected(method.error());
  auto arguments = reader.readValue();
  if (!arguments) return std::unexpected(arguments.error());
  if (auto end = reader.expectEnd(); !end) return std::unexpected(end.error());
  return MethodCall{std::move(*method), std::move(*arguments)};
}

Bytes encodeSuccessEnvelope(const EncodableValue& value) {
  Bytes reply{kSuccessEnvelope};
  appendValue(reply, value);
  return reply;
}

Bytes encodeErrorEnvelope(const MethodError& error) {
  Bytes reply{kErrorEnvelope};
  appendValue(reply, error.code);
  appendValue(reply, error.message ? EncodableValue(*error.message) : EncodableValue());
  appendValue(reply, error.details);
  return reply;
}

Bytes encodeResponse(const MethodResponse& response) {
  if (auto* success = std::get_if<MethodSuccess>(&response)) return encodeSuccessEnvelope(success->value);
  if (auto* error = std::get_if<MethodError>(&response)) return encodeErrorEnvelope(*error);
  return {};
}

std::expected<MethodResponse, CodecError> decodeResponse(std::span<const std::uint8_t> reply) {
  if (reply.empty()) return MethodNotImplemented{};
  ValueReader reader(reply);
  auto kind = reader.readByte();
  std::expected<MethodResponse, CodecError> response;
  if (*kind == kSuccessEnvelope) {
    auto value = reader.readValue();
    if (!value) return std::unexpected(value.error());
    response = MethodSuccess{std::move(*value)};
  } else if (*kind == kErrorEnvelope) {
    response = readError(reader);
  } else {
    return std::unexpected(CodecError{CodecErrorKind::BadEnvelope, 0});
  }
  if (!response) return response;
  if (auto end = reader.expectEnd(); !end) return std::unexpected(end.error());
  return response;
}

}  // namespace quenvex::engine
