#include "services/user_dynamic_config_service.h"

#include "prefs/preferences.h"
#include "services/app_state.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/http_client.h"
#include "services/json_reading.h"

namespace quenvex::app {
namespace {

void configLog(const QString& message, LogLevel level = LogLevel::Info) {
  devLog(QStringLiteral("UserDynamicConfigService"), message, level);
}

QString userConfigCacheKey(const QString& userId) { return QString::fromLatin1(UserDynamicConfigService::kCachePrefix) + userId; }

QString describeError(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

UserDynamicConfigService& UserDynamicConfigService::instance() {
  static UserDynamicConfigService service;
  return service;
}

void UserDynamicConfigService::reset() {
  lastRefreshStart_.reset();
  inFlight_.reset();
}

std::optional<QString> UserDynamicConfigService::userIdOf(const std::optional<QString>& token) {
  if (!token) return std::nullopt;
  const QStringList parts = token->split(u'.');
  if (parts.size() != 3) return std::nullopt;
  const auto payload = decodeBase64AnyAlphabet(parts[1].toLatin1());
  if (!payload) return std::nullopt;
  const auto claims = parseJsonObject(*payload);
  if (!claims) return std::nullopt;
  for (const char* claim : {"uuid", "sub"}) {
    if (auto id = textMember(*claims, claim); id && !id->isEmpty()) return id;
  }
  return std::nullopt;
}

QCoro::Task<void> UserDynamicConfigService::refresh(bool force) {
  const AppState& state = AppState::instance();
  if (!hasText(state.authToken) || !hasText(state.deviceSecret)) co_return;
  const bool throttled = lastRefreshStart_ && lastRefreshStart_->secsTo(Clock::current().now()) < kThrottle.count();
  if (!force && throttled && !inFlight_) co_return;
  if (!inFlight_) {
    auto started = std::make_shared<QCoro::Task<void>>(refreshNow());
    // Forgotten when it ends, unless a newer one took its place.
    inFlight_ = started;
    std::weak_ptr<QCoro::Task<void>> weak = started;
    started->then([this, weak] {
      if (inFlight_ == weak.lock()) inFlight_.reset();
    });
  }
  const std::shared_ptr<QCoro::Task<void>> joined = inFlight_;
  co_await *joined;
}

QCoro::Task<void> UserDynamicConfigService::refreshNow() {
  lastRefreshStart_ = Clock::current().now();
  const AppState& state = AppState::instance();
  co_await fetchAndApply(*state.authToken, *state.deviceSecret);
}

QCoro::Task<void> UserDynamicConfigService::fetchAndApply(QString token, QString deviceSecret) {
  try {
    const ApiHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token},
                             {QStringLiteral("X-Device-Auth"), deviceSecret}};
    const ApiResponse response = co_await HTTPClient::shared().get(QString::fromLatin1(kPath), headers);
    if (!response.isSuccess()) {
      configLog(QStringLiteral("[dynamic-config] refresh failed status=%1").arg(response.statusCode));
      co_return;
    }
    const auto body = parseJsonObject(response.bodyBytes);
    if (!body) co_return;
    const qint64 expiresAt = integerMember(*body, "expires_at").value_or(0);
    if (expiresAt <= 0) co_return;
    const auto carrierField = body->find("vless_carrier");
    const VlessCarrier carrier = parseVlessCarrier(
        carrierField != body->end() && carrierField->is_string()
            ? QVariant(QString::fromStdString(carrierField->get<std::string>()))
            : QVariant());
    // The answer belongs to the token it was asked with: after a sign-out or
    // another sign-in meanwhile it must not land on the new session.
    AppState& state = AppState::instance();
    if (state.authToken != token) co_return;
    state.vlessCarrier = carrier;
    if (const auto userId = userIdOf(token)) {
      nlohmann::ordered_json entry{{"vless_carrier", wireValue(carrier).toStdString()}, {"expires_at", expiresAt}};
      prefs::Preferences::defaultInstance()->set(userConfigCacheKey(*userId), QString::fromStdString(entry.dump()));
    }
  } catch (const std::exception& error) {
    configLog(QStringLiteral("[dynamic-config] refresh error: %1").arg(describeError(error)), LogLevel::Error);
  }
}

QCoro::Task<void> UserDynamicConfigService::loadCachedForCurrentUser() {
  AppState& state = AppState::instance();
  VlessCarrier carrier = VlessCarrier::http2;
  try {
    const auto userId = userIdOf(state.authToken);
    const auto cached = userId ? prefs::Preferences::defaultInstance()->getString(userConfigCacheKey(*userId)) : std::nullopt;
    const auto entry = cached && !cached->isEmpty() ? parseJsonObject(cached->toUtf8()) : std::nullopt;
    if (entry) {
      const qint64 expiresAt = integerMember(*entry, "expires_at").value_or(0);
      if (QDateTime::fromSecsSinceEpoch(expiresAt, Qt::UTC) > Clock::current().now()) {
        const auto text = textMember(*entry, "vless_carrier");
        carrier = parseVlessCarrier(text ? QVariant(*text) : QVariant());
      }
    }
  } catch (const std::exception& error) {
    configLog(QStringLiteral("[dynamic-config] cached config parse failed: %1").arg(describeError(error)), LogLevel::Error);
    carrier = VlessCarrier::http2;
  }
  state.vlessCarrier = carrier;
  co_return;
}

QCoro::Task<void> UserDynamicConfigService::clearCachedForCurrentUser() {
  AppState& state = AppState::instance();
  state.vlessCarrier = VlessCarrier::http2;
  if (const auto userId = userIdOf(state.authToken)) prefs::Preferences::defaultInstance()->remove(userConfigCacheKey(*userId));
  co_return;
}

}  // namespace quenvex::app
