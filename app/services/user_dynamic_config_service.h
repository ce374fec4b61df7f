#pragma once
// The carrier the server assigns to the signed-in user: fetched, applied to
// the application state, and cached per user so the next start applies it
// before the network answers.
#include <memory>
#include <optional>

#include <QDateTime>
#include <QCoroTask>
#include <QString>

namespace quenvex::prefs {
class Preferences;
}

namespace quenvex::app {

class UserDynamicConfigService {
 public:
  static constexpr std::chrono::seconds kThrottle{30};
  static constexpr const char* kPath = "/api/v1/user/dynamic-config";
  static constexpr const char* kCachePrefix = "user_dynamic_config:";

  static UserDynamicConfigService& instance();

  // Asks the server unless signed out, without a device secret, or (not
  // forced) a refresh started less than 30 s ago. Joins one in flight. Never fails.
  QCoro::Task<void> refresh(bool force = false);
  // Applies the user's cached carrier while it has not expired, else http2. Never fails.
  QCoro::Task<void> loadCachedForCurrentUser();
  // http2, and the current user's cached entry removed.
  QCoro::Task<void> clearCachedForCurrentUser();

  // The cache key's user id: the token's "uuid", else its "sub", read
  // without verification; none for a missing or malformed token.
  static std::optional<QString> userIdOf(const std::optional<QString>& token);

  // Back to a fresh process's state (tests).
  void reset();

 private:
  QCoro::Task<void> refreshNow();
  QCoro::Task<void> fetchAndApply(QString token, QString deviceSecret);

  std::optional<QDateTime> lastRefreshStart_;
  std::shared_ptr<QCoro::Task<void>> inFlight_;
};

}  // namespace quenvex::app
