#include "services/session_token.h"

#include <QJsonDocument>
#include <QList>

#include "services/json_reading.h"

namespace quenvex::app {
namespace {

constexpr qsizetype kTokenParts = 3;

bool startsWithByteOrderMark(const QByteArray& bytes) { return bytes.startsWith("\xEF\xBB\xBF"); }

}  // namespace

std::optional<QByteArray> decodeBase64UrlPart(QStringView part) {
  QByteArray text = part.toUtf8();
  if (const qsizetype rest = text.size() % 4; rest != 0) text.append(4 - rest, '=');
  auto decoded = QByteArray::fromBase64Encoding(
      text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
  return std::move(decoded.decoded);
}

std::optional<nlohmann::json> parseStrictJsonObject(const QByteArray& bytes) {
  // The parser itself would skip a byte-order mark; a strict UTF-8 decode
  // keeps it as a character, which is no JSON.
  if (startsWithByteOrderMark(bytes)) return std::nullopt;
  return parseJsonObject(bytes);
}

nlohmann::json requireJsonObject(const QByteArray& body) {
  if (startsWithByteOrderMark(body))
    throw JsonBodyException("body is not JSON: it starts with a byte-order mark");
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(body.cbegin(), body.cend());
  } catch (const nlohmann::json::exception& e) {
    throw JsonBodyException("body is not JSON: " + jsonErrorSummary(e));
  }
  if (!parsed.is_object()) {
    throw JsonBodyException(std::string("body is a JSON ") + parsed.type_name() + ", not an object");
  }
  return parsed;
}

std::optional<qint64> integerClaim(const nlohmann::json& claims, const char* name) {
  try {
    return integerMember(claims, name);
  } catch (const JsonTypeError&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::json> readTokenPayloadJson(const QString& token) {
  const QList<QStringView> parts = QStringView(token).split(u'.');
  if (parts.size() != kTokenParts) return std::nullopt;
  const auto bytes = decodeBase64UrlPart(parts[1]);
  if (!bytes) return std::nullopt;
  return parseStrictJsonObject(*bytes);
}

std::optional<QJsonObject> readTokenPayload(const QString& token) {
  const auto payload = readTokenPayloadJson(token);
  if (!payload) return std::nullopt;
  const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(payload->dump()));
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

std::optional<QString> tokenStringClaim(const QString& token, const char* name) {
  const auto payload = readTokenPayloadJson(token);
  return payload ? textMember(*payload, name) : std::nullopt;
}

std::optional<qint64> tokenIntegerClaim(const QString& token, const char* name) {
  const auto payload = readTokenPayloadJson(token);
  return payload ? integerClaim(*payload, name) : std::nullopt;
}

bool expiresAfter(std::optional<qint64> exp, const QDateTime& now) {
  return exp && *exp > now.toSecsSinceEpoch();
}

bool isTokenUnexpired(const QString& token, const QDateTime& now) {
  return expiresAfter(tokenIntegerClaim(token, "exp"), now);
}

}  // namespace quenvex::app
