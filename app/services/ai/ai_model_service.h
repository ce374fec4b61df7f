#pragma once
// The AI model level: read from a per-user cache first, else the backend;
// saved to the backend and pushed live to a ready AI server's gateway.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "services/ai/ai_service.h"
#include "services/ai/gateway_client.h"
#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

enum class AiModelLevel { lite, standard, advanced };

QString wireValue(AiModelLevel level);    // "lite"
QString label(AiModelLevel level);        // "Lite"
QString description(AiModelLevel level);  // "Fast & efficient for everyday chat"
QString costMultiplier(AiModelLevel level);  // "1×"
QString toString(AiModelLevel level);     // "AiModelLevel.lite"
// The level whose wire value is exactly `text`.
std::optional<AiModelLevel> parseAiModelLevel(const std::optional<QString>& text);

class AiModelException : public ServiceException {
 public:
  explicit AiModelException(QString message) : ServiceException("AiModelException", std::move(message)) {}
};

class AiModelService {
 public:
  static constexpr const char* kLogger = "AiModelService";
  static constexpr const char* kCachePrefix = "ai_model_level:";

  explicit AiModelService(const HTTPClient& client = HTTPClient::shared(), AiService ai = AiService(),
                          DropletPost post = defaultDropletPost)
      : client_(&client), ai_(ai), post_(std::move(post)) {}

  // Never fails: `lite` when nothing better is known.
  QCoro::Task<AiModelLevel> currentLevel() const;
  // Caches first, then saves; AiModelException "save_failed_<status>" or a
  // transport failure. A failed live apply is only logged.
  QCoro::Task<void> setLevel(AiModelLevel level) const;
  QCoro::Task<void> clearCachedLevel() const;

  // The session token's "uuid" claim, when it is a text.
  static std::optional<QString> currentUuid();

 private:
  std::optional<AiModelLevel> cachedLevel() const;
  void cache(AiModelLevel level) const;
  QCoro::Task<void> applyToDroplet(AiModelLevel level) const;

  const HTTPClient* client_;
  AiService ai_;
  DropletPost post_;
};

}  // namespace quenvex::app
