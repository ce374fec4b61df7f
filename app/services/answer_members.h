#pragma once
// Members of the account services' answers, read strictly: absent or null is
// missing, any other JSON type than the expected one is a JsonTypeError that
// names the member. Counters the server may send as any number are read with
// their fraction dropped.
#include <optional>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include "services/json_reading.h"

namespace quenvex::app {

// Any JSON number, the fraction dropped; beyond the 64-bit range or not a
// number: JsonTypeError.
std::optional<qint64> truncatedNumberMember(const nlohmann::json& object, const char* key);
std::optional<QString> strictTextMember(const nlohmann::json& object, const char* key);
std::optional<bool> strictBoolMember(const nlohmann::json& object, const char* key);

// The "error" text of an error answer, when the body is a UTF-8 JSON object
// holding one.
std::optional<QString> errorCodeOf(const QByteArray& body);

}  // namespace quenvex::app
