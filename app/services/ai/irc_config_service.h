#pragma once
// Where the chat connects: the IRC server, port, channel and nickname from
// the AI status record, once the AI server is ready.
#include <QCoroTask>
#include <QString>

#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

struct IrcConfig {
  QString host;
  int port = 6697;
  QString channel;
  QString nickname;
};

// The AI status that keeps the chat from starting, or "unauthorized".
class AiStatusException : public ServiceException {
 public:
  explicit AiStatusException(QString status) : ServiceException("AiStatusException", std::move(status)) {}
  const QString& status() const { return message(); }
};

class IrcConfigService {
 public:
  static constexpr int kDefaultPort = 6697;
  static constexpr const char* kDefaultChannel = "#openclaw";
  static constexpr const char* kFallbackNickname = "vobuuser";

  explicit IrcConfigService(const HTTPClient& client = HTTPClient::shared()) : client_(&client) {}

  // AiStatusException unless ready; JSON and transport failures pass through.
  QCoro::Task<IrcConfig> fetchConfig(QString token) const;
  // A port outside 1..65535 is a JsonTypeError, like a port of the wrong type.
  static IrcConfig parseStatusResponse(const QByteArray& json, const QString& token);
  // The session token's e-mail (or subject) local part, made a safe
  // nickname of at most 16 characters; "vobuuser" when there is none.
  static QString nickFromToken(const QString& token);

 private:
  const HTTPClient* client_;
};

}  // namespace quenvex::app
