/*
 * Names the three AI model levels and converts them to and from their wire text. The chosen level
 * is kept in preferences under a key made from the session token's uuid claim. currentLevel
 * prefers that cache over a backend request. setLevel writes the cache, then the backend, then
 * pushes the level to the AI server's gateway through the injected post function. clearCachedLevel
 * drops the current user's entry.
 */
#include "services/ai/ai_model_service.h"

#include <QJsonDocument>

#include "prefs/preferences.h"
#include "services/answer_members.h"
#include "services/app_state.h"
#include "services/dev_log.h"
#include "services/json_reading.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

void modelLog(const QString& message) { devLog(QString::fromLatin1(AiModelService::kLogger), message); }

// One key per user, kCachePrefix followed by the uuid, so levels saved on a shared device do not
// cross between users.
QString cacheKey(const QString& uuid) { return QString::fromLatin1(AiModelService::kCachePrefix) + uuid; }

QJsonObject levelBody(AiModelLevel level) { return QJsonObject{{QStringLiteral("level"), wireValue(level)}}; }

QString applyLogLine(AiModelLevel level, const QString& url) {
  return QStringLiteral("[ai-model] apply %1 %2 %3").arg(toString(level), QString(QChar(0x2192)), url);
}

// The order parseAiModelLevel tries; matching is exact and case-sensitive, so "Lite" is no level.
constexpr AiModelLevel kLevels[] = {AiModelLevel::lite, AiModelLevel::standard, AiModelLevel::advanced};

}  // namespace

// lite is left out of the returning cases, so it and any value outside the enumerators share the
// final return.
QString wireValue(AiModelLevel level) {
  switch (level) {
    case AiModelLevel::standard: return QStringLiteral("standard");
    case AiModelLevel::advanced: return QStringLiteral("advanced");
    case AiModelLevel::lite: break;
  }
  return QStringLiteral("lite");
}

QString label(AiModelLevel level) {
  switch (level) {
    case AiModelLevel::standard: return QStringLiteral("Standard");
    case AiModelLevel::advanced: return QStringLiteral("Advanced");
    case AiModelLevel::lite: break;
  }
  return QStringLiteral("Lite");
}

QString description(AiModelLevel level) {
  switch (level) {
    case AiModelLevel::standard: return QStringLiteral("Balanced \u2014 great for most tasks");
    case AiModelLevel::advanced: return QStringLiteral("For complex, challenging work");
    case AiModelLevel::lite: break;
  }
  return QStringLiteral("Fast & efficient for everyday chat");
}

QString costMultiplier(AiModelLevel level) {
  switch (level) {
    case AiModelLevel::standard: return QStringLiteral("~10\u00D7");
    case AiModelLevel::advanced: return QStringLiteral("~15\u00D7");
    case AiModelLevel::lite: break;
  }
  return QStringLiteral("1\u00D7");
}

QString toString(AiModelLevel level) { return QStringLiteral("AiModelLevel.") + wireValue(level); }

// A missing text is no level, just like an unknown one.
std::optional<AiModelLevel> parseAiModelLevel(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  for (AiModelLevel level : kLevels) {
    if (wireValue(level) == *text) return level;
  }
  return std::nullopt;
}

// The token must have exactly three dot-separated parts, the middle one must decode and parse as a
// JSON object, and its uuid claim must be a string; any miss gives no value.
std::optional<QString> AiModelService::currentUuid() {
  const std::optional<QString>& token = AppState::instance().authToken;
  if (!token || token->isEmpty()) return std::nullopt;
  const QStringList parts = token->split(u'.');
  if (parts.size() != 3) return std::nullopt;
  const auto bytes = decodeBase64AnyAlphabet(parts.at(1).toLatin1());
  if (!bytes) return std::nullopt;
  const auto claims = parseStrictJsonObject(*bytes);
  if (!claims) return std::nullopt;
  auto uuid = claims->find("uuid");
  if (uuid == claims->end() || !uuid->is_string()) return std::nullopt;
  return QString::fromStdString(uuid->get<std::string>());
}

std::optional<AiModelLevel> AiModelService::cachedLevel() const {
  const auto uuid = currentUuid();
  if (!uuid) return std::nullopt;
  // Without a uuid there is no key and so no cached level; an unknown stored text also reads as no
  // level.
  return parseAiModelLevel(prefs::Preferences::defaultInstance()->getString(cacheKey(*uuid)));
}

void AiModelService::cache(AiModelLevel level) const {
  // Does nothing when the token yields no uuid.
  if (const auto uuid = currentUuid()) prefs::Preferences::defaultInstance()->set(cacheKey(*uuid), wireValue(level));
}

QCoro::Task<AiModelLevel> AiModelService::currentLevel() const {
  try {
    // A cached level answers without any network request.
    if (const auto cached = cachedLevel()) co_return *cached;
    const ApiResponse response = co_await client_->get(QStringLiteral("/api/v1/ai/model-level"), AiService::authHeaders());
    // A failed request or an unknown level falls back to lite and is not cached, so the next call
    // asks the backend again.
    if (!response.isSuccess()) co_return AiModelLevel::lite;
    const auto level = parseAiModelLevel(strictTextMember(requireJsonObject(response.bodyBytes), "level"));
    if (!level) co_return AiModelLevel::lite;
    cache(*level);
    co_return *level;
  } catch (const std::exception& error) {
    // Any std::exception, from the request or from reading the body, is logged and the result is
    // lite.
    modelLog(QStringLiteral("[ai-model] currentLevel error: ") + QString::fromUtf8(error.what()));
  }
  co_return AiModelLevel::lite;
}

QCoro::Task<void> AiModelService::setLevel(AiModelLevel level) const {
  // The cache is written before the request, so readers see the new level at once; the live apply
  // runs only after the backend accepted the save.
  cache(level);
  const QByteArray body = QJsonDocument(levelBody(level)).toJson(QJsonDocument::Compact);
  const ApiResponse response =
      co_await client_->request(QStringLiteral("PUT"), QStringLiteral("/api/v1/ai/model-level"), AiService::authHeaders(), body);
  // Example: a 500 answer throws AiModelException "save_failed_500", and nothing is pushed to the
  // gateway.
  if (!response.isSuccess()) throw AiModelException(QStringLiteral("save_failed_%1").arg(response.statusCode));
  co_await applyToDroplet(level);
}

QCoro::Task<void> AiModelService::applyToDroplet(AiModelLevel level) const {
  try {
    const AiStatus status = co_await ai_.getStatus();
    // isReachable requires a ready server whose address and admin token both hold text, which is
    // why both optionals can be dereferenced below.
    if (!status.isReachable()) co_return;
    const QString url = gatewayUrl(*status.publicIpv4, QStringLiteral("/model-level"));
    modelLog(applyLogLine(level, url));
    const int code = co_await post_(url, *status.gatewayAdminToken, levelBody(level));
    // Only 200 to 299 counts as applied; other codes are logged, never thrown.
    if (code < 200 || code > 299) modelLog(QStringLiteral("[ai-model] live apply non-2xx: %1").arg(code));
  } catch (const std::exception& error) {
    modelLog(QStringLiteral("[ai-model] live apply error: ") + QString::fromUtf8(error.what()));
  }
}

QCoro::Task<void> AiModelService::clearCachedLevel() const {
  // Only the current user's entry is removed; with no uuid nothing is removed.
  if (const auto uuid = currentUuid()) prefs::Preferences::defaultInstance()->remove(cacheKey(*uuid));
  co_return;
}

}  // namespace quenvex::app
