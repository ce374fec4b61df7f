#include "services/answer_members.h"

#include <cmath>

#include "services/session_token.h"

namespace quenvex::app {
namespace {

const nlohmann::json* presentMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

std::optional<qint64> truncatedNumberMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = presentMember(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number_float()) return integerMember(object, key);
  const double truncated = std::trunc(value->get<double>());
  // 2^63 is the first double beyond the range.
  if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) {
    throw JsonTypeError(std::string("\"") + key + "\" is beyond the 64-bit integer range");
  }
  return static_cast<qint64>(truncated);
}

std::optional<QString> strictTextMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = presentMember(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw JsonTypeError(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> strictBoolMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = presentMember(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throw JsonTypeError(std::string("\"") + key + "\" is not a boolean");
  return value->get<bool>();
}

std::optional<QString> errorCodeOf(const QByteArray& body) {
  const auto object = parseStrictJsonObject(body);
  return object ? textMember(*object, "error") : std::nullopt;
}

}  // namespace quenvex::app
