#include "services/http_client.h"

#include <QElapsedTimer>

#include "services/app_state.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/host_channel.h"
#include "services/json_reading.h"
#include "services/server_groups_source.h"
#include "services/session_manager.h"

namespace quenvex::app {
namespace {

constexpr const char* kApiLogger = "ApiClient";
constexpr const char* kMethod = "httpRequest";

void apiLog(const QString& message) { devLog(QString::fromLatin1(kApiLogger), message); }

struct ApiRequest {
  QString method;
  QString path;
  ApiHeaders headers;
  QByteArray body;
  std::optional<QString> serverGroupsOverride;
  // The session token the request was sent under: the only session an
  // "invalid_auth" answer to it speaks about.
  std::optional<QString> sessionToken;
};

std::optional<QString> bearerTokenOf(const ApiHeaders& headers) {
  static const QString prefix = QStringLiteral("Bearer ");
  for (const auto& [name, value] : headers) {
    if (name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 && value.startsWith(prefix)) {
      return value.mid(prefix.size());
    }
  }
  return std::nullopt;
}

engine::EncodableValue requestMap(const ApiRequest& request) {
  engine::EncodableMap map;
  map.emplace("method", request.method.toStdString());
  map.emplace("path", request.path.toStdString());
  map.emplace("body", engine::ByteList(request.body.begin(), request.body.end()));
  if (!request.headers.isEmpty()) {
    engine::EncodableMap headers;
    for (const auto& [name, value] : request.headers) headers[name.toStdString()] = value.toStdString();
    map.emplace("headers", std::move(headers));
  }
  map.emplace("serverGroups",
              request.serverGroupsOverride.value_or(currentServerGroupsJson().value_or(QStringLiteral("[]")))
                  .toStdString());
  map.emplace("vlessCarrier", AppState::instance().effectiveVlessCarrierWireValue().toStdString());
  return map;
}

QString elapsedText(const QElapsedTimer& stopwatch) { return QString::number(stopwatch.elapsed()) + QStringLiteral("ms"); }

// Ends the session in the background; its own failure is only logged.
QCoro::Task<void> invalidateInBackground() {
  try {
    co_await SessionManager::instance().invalidateSession();
  } catch (const std::exception& error) {
    apiLog(QStringLiteral("[api] session invalidation failed: %1").arg(QString::fromUtf8(error.what())));
  }
}

// One "httpRequest" call on the VPN channel.
QCoro::Task<ApiResponse> invokeRequest(ApiRequest request) {
  const QString prefix = QStringLiteral("method=%1 path=%2").arg(QString::fromLatin1(kMethod), request.path);
  QElapsedTimer stopwatch;
  stopwatch.start();
  apiLog(QStringLiteral("[api] invoke start: ") + prefix);
  engine::EncodableValue reply;
  try {
    const HostChannel channel = HostChannels::vpn();
    reply = co_await channel.invokeMethod(QString::fromLatin1(kMethod), requestMap(request));
  } catch (const PlatformException& error) {
    apiLog(QStringLiteral("[api] invoke platform error: %1 code=%2 msg=%3 elapsed=%4")
            .arg(prefix, error.code(), error.message(), elapsedText(stopwatch)));
    throw ApiNetworkException(error.toString());
  }
  if (reply.isNull()) {
    apiLog(QStringLiteral("[api] invoke null result: %1 elapsed=%2").arg(prefix, elapsedText(stopwatch)));
    throw ApiNetworkException(QStringLiteral("native API returned null"));
  }
  const auto* envelope = std::get_if<engine::ByteList>(&reply);
  if (!envelope) throw ApiFormatException("httpRequest answered a value that is not a byte array");
  apiLog(QStringLiteral("[api] invoke ok: %1 envelope=%2B elapsed=%3")
          .arg(prefix)
          .arg(envelope->size())
          .arg(elapsedText(stopwatch)));
  ApiResponse response = HTTPClient::decodeEnvelope(*envelope);
  if (SessionManager::isInvalidAuth(response.statusCode, response.bodyBytes)) {
    // A late answer to a request of an earlier session (signed out, or signed
    // in again meanwhile) must not end the session the user has now.
    if (request.sessionToken && request.sessionToken == AppState::instance().authToken) {
      apiLog(QStringLiteral("[api] invalid_auth on %1 %2 — invalidating session").arg(request.method, request.path));
      invalidateInBackground();
    } else {
      apiLog(QStringLiteral("[api] invalid_auth on %1 %2 — not the current session's token, session kept")
              .arg(request.method, request.path));
    }
  }
  co_return response;
}

// A transport failure earns one more try after the retry delay.
QCoro::Task<ApiResponse> invokeWithRetry(ApiRequest request) {
  std::optional<ApiNetworkException> failure;
  try {
    co_return co_await invokeRequest(request);
  } catch (const ApiNetworkException& error) {
    failure = error;
  }
  apiLog(QStringLiteral("[api] retrying after transport failure: path=%1 cause=%2").arg(request.path, failure->detail()));
  co_await Clock::current().sleep(HTTPClient::kRetryDelay);
  co_return co_await invokeRequest(std::move(request));
}

}  // namespace

const HTTPClient& HTTPClient::shared() {
  static const HTTPClient client;
  return client;
}

QCoro::Task<ApiResponse> HTTPClient::get(QString path, ApiHeaders headers,
                                         std::optional<QString> serverGroupsOverride) const {
  std::optional<QString> token = bearerTokenOf(headers);
  ApiRequest request{QStringLiteral("GET"), std::move(path), std::move(headers), {}, std::move(serverGroupsOverride),
                     std::move(token)};
  co_return co_await invokeWithRetry(std::move(request));
}

QCoro::Task<ApiResponse> HTTPClient::post(QString path, ApiHeaders headers, QByteArray body) const {
  std::optional<QString> token = bearerTokenOf(headers);
  ApiRequest request{QStringLiteral("POST"), std::move(path), std::move(headers), std::move(body), std::nullopt,
                     std::move(token)};
  co_return co_await invokeRequest(std::move(request));
}

QCoro::Task<ApiResponse> HTTPClient::request(QString method, QString path, ApiHeaders headers,
                                             QByteArray body) const {
  std::optional<QString> token = bearerTokenOf(headers);
  ApiRequest request{method.toUpper(), std::move(path), std::move(headers), std::move(body), std::nullopt,
                     std::move(token)};
  co_return co_await invokeRequest(std::move(request));
}

QCoro::Task<ApiResponse> HTTPClient::retryablePost(QByteArray body) const {
  // The credential request carries its session token in the body.
  const auto fields = parseJsonObject(body);
  std::optional<QString> token = fields ? textMember(*fields, "auth_token") : std::nullopt;
  ApiRequest request{QStringLiteral("POST"), QStringLiteral("/api/v1/vpn-auth/credential"), {}, std::move(body),
                     std::nullopt, std::move(token)};
  co_return co_await invokeWithRetry(std::move(request));
}

ApiResponse HTTPClient::decodeEnvelope(const engine::ByteList& envelope) {
  if (envelope.size() < 2) throw ApiFormatException("the core's API response is too short for its status");
  ApiResponse response;
  response.statusCode = envelope[0] * 256 + envelope[1];
  response.bodyBytes = QByteArray(reinterpret_cast<const char*>(envelope.data() + 2),
                                  static_cast<qsizetype>(envelope.size() - 2));
  return response;
}

}  // namespace quenvex::app
