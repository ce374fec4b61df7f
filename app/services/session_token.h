#pragma once
// Reading signed tokens without checking their signature: the session token
// (three dot-separated base64url parts, claims in the middle one) and the
// pieces the device secret shares with it. Only what the application shows or
// decides on is read: "exp", "sub", "uuid", "email".
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <nlohmann/json.hpp>

namespace quenvex::app {

// A body that had to be a JSON object was not one (bad UTF-8, bad JSON, or
// another JSON value). The text says which.
class JsonBodyException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of one base64url part, its padding optional: the part is padded
// with "=" to a multiple of four, then decoded strictly (no "+", "/", blanks
// or misplaced padding). Nullopt when that fails.
std::optional<QByteArray> decodeBase64UrlPart(QStringView part);

// Strict UTF-8 JSON with an object at the top (a leading byte-order mark,
// which a UTF-8 decode keeps as a character, is no JSON). Nullopt otherwise.
std::optional<nlohmann::json> parseStrictJsonObject(const QByteArray& bytes);
// An answer body that must be a JSON object; JsonBodyException otherwise.
nlohmann::json requireJsonObject(const QByteArray& body);

// A claim written as an integer literal ("1", not "1.0" or "1e0") that fits
// 64 bits; nullopt otherwise.
std::optional<qint64> integerClaim(const nlohmann::json& claims, const char* name);

// The payload of a session token: the middle of exactly three parts,
// base64url, a UTF-8 JSON object. Nullopt when any of that fails.
std::optional<nlohmann::json> readTokenPayloadJson(const QString& token);
std::optional<QJsonObject> readTokenPayload(const QString& token);

// Claims of a session token; a claim of the wrong JSON type is missing.
std::optional<QString> tokenStringClaim(const QString& token, const char* name);
std::optional<qint64> tokenIntegerClaim(const QString& token, const char* name);

// "exp" (an integer literal) is strictly after `now` in whole Unix seconds.
bool expiresAfter(std::optional<qint64> exp, const QDateTime& now);
bool isTokenUnexpired(const QString& token, const QDateTime& now);

}  // namespace quenvex::app
