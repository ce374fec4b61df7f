#pragma once
// Reading the service's JSON strictly: valid UTF-8 only, an object where one
// is expected, integers only from integer literals that fit in 64 bits.
#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

namespace quenvex::app {

// A member of the wrong type; the text names the member.
class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What went wrong in reading JSON, fit for the log: the error's kind and,
// for a syntax error, its byte offset. The library's own text quotes what it
// last read, which may be a token of the body, so it is never used.
std::string jsonErrorSummary(const nlohmann::json::exception& error);

// The body as a JSON object, or nullopt when it is not valid UTF-8 JSON or
// not an object.
std::optional<nlohmann::json> parseJsonObject(const QByteArray& body);

// Absent or null: nullopt. Present but not an integer literal within the
// signed 64-bit range: JsonTypeError naming `key`.
std::optional<qint64> integerMember(const nlohmann::json& object, const char* key);
// Absent, null or not a text: nullopt.
std::optional<QString> textMember(const nlohmann::json& object, const char* key);

// A text that is present and not empty.
inline bool hasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// Base64 of either alphabet, with or without its padding, decoded strictly.
std::optional<QByteArray> decodeBase64AnyAlphabet(QByteArray text);

}  // namespace quenvex::app
