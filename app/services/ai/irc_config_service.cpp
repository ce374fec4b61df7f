#include "services/ai/irc_config_service.h"

#include "services/answer_members.h"
#include "services/json_reading.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

constexpr int kNicknameLength = 16;

bool isNicknameCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

std::optional<QString> claimText(const nlohmann::json& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw JsonTypeError(std::string(name) + " is not a text");
  return QString::fromStdString(it->get<std::string>());
}

ApiHeaders bearerOf(const QString& token) { return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}}; }

}  // namespace

QCoro::Task<IrcConfig> IrcConfigService::fetchConfig(QString token) const {
  const ApiResponse response = co_await client_->get(QStringLiteral("/api/v1/ai/status"), bearerOf(token));
  if (response.statusCode == 401) throw AiStatusException(QStringLiteral("unauthorized"));
  co_return parseStatusResponse(response.bodyBytes, token);
}

IrcConfig IrcConfigService::parseStatusResponse(const QByteArray& json, const QString& token) {
  const nlohmann::json object = requireJsonObject(json);
  const QString status = strictTextMember(object, "status").value_or(QStringLiteral("error"));
  if (status != u"ready") throw AiStatusException(status);
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* irc = &kEmpty;
  if (auto it = object.find("irc"); it != object.end() && !it->is_null()) {
    if (!it->is_object()) throw JsonTypeError("\"irc\" is not an object");
    irc = &*it;
  }
  IrcConfig config;
  config.host = strictTextMember(*irc, "host").value_or(QString());
  const qint64 port = truncatedNumberMember(*irc, "port").value_or(kDefaultPort);
  // Outside the TCP range a port would wrap to some other port.
  if (port < 1 || port > 65535) throw JsonTypeError("\"port\" is not a TCP port");
  config.port = static_cast<int>(port);
  config.channel = strictTextMember(*irc, "channel").value_or(QString::fromLatin1(kDefaultChannel));
  config.nickname = strictTextMember(*irc, "nickname").value_or(nickFromToken(token));
  return config;
}

QString IrcConfigService::nickFromToken(const QString& token) {
  const QString fallback = QString::fromLatin1(kFallbackNickname);
  try {
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2) return fallback;
    const auto bytes = decodeBase64UrlPart(parts.at(1));
    if (!bytes) return fallback;
    const auto claims = parseStrictJsonObject(*bytes);
    if (!claims) return fallback;
    std::optional<QString> claim = claimText(*claims, "email");
    if (!claim) claim = claimText(*claims, "sub");
    QString raw = claim.value_or(QString());
    raw = raw.section(u'@', 0, 0);
    for (QChar& c : raw) {
      if (!isNicknameCharacter(c)) c = u'_';
    }
    if (raw.isEmpty()) return fallback;
    return raw.left(kNicknameLength);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace quenvex::app
