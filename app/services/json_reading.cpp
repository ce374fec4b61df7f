#include "services/json_reading.h"

#include <limits>

namespace quenvex::app {

std::string jsonErrorSummary(const nlohmann::json::exception& error) {
  std::string summary = "JSON error " + std::to_string(error.id);
  if (const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
    summary += " at byte " + std::to_string(syntax->byte);
  }
  return summary;
}

std::optional<nlohmann::json> parseJsonObject(const QByteArray& body) {
  // nlohmann rejects malformed UTF-8 inside strings; outside them any
  // non-ASCII byte is a syntax error anyway.
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::optional<qint64> integerMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
      throw JsonTypeError(std::string("\"") + key + "\" is beyond the 64-bit integer range");
    }
    return static_cast<qint64>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  throw JsonTypeError(std::string("\"") + key + "\" is not an integer");
}

std::optional<QString> textMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

std::optional<QByteArray> decodeBase64AnyAlphabet(QByteArray text) {
  text.replace('-', '+').replace('_', '/');
  while (text.endsWith('=')) text.chop(1);
  if (text.size() % 4 == 1) return std::nullopt;
  while (text.size() % 4 != 0) text.append('=');
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

}  // namespace quenvex::app
