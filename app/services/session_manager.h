#pragma once
// Recognises an answer saying the session token is no longer valid, and ends
// the session once, app-wide.
#include <functional>

#include <QByteArray>
#include <QCoroTask>

namespace quenvex::app {

class SessionManager {
 public:
  using InvalidatedCallback = std::function<QCoro::Task<void>()>;

  static SessionManager& instance();

  // 401 with a JSON object body whose "error" is "invalid_auth". Never throws.
  static bool isInvalidAuth(int statusCode, const QByteArray& body);

  // Clears the token before anything is awaited, so concurrent callers after
  // the first return at once; then awaits the callback, if one is set.
  QCoro::Task<void> invalidateSession();

  void setOnSessionInvalidated(InvalidatedCallback callback) { onInvalidated_ = std::move(callback); }

 private:
  InvalidatedCallback onInvalidated_;
};

}  // namespace quenvex::app
