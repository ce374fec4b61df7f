#include "services/session_manager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "services/app_state.h"

namespace quenvex::app {

SessionManager& SessionManager::instance() {
  static SessionManager manager;
  return manager;
}

bool SessionManager::isInvalidAuth(int statusCode, const QByteArray& body) {
  if (statusCode != 401) return false;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(body);
  if (utf8.hasError()) return false;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isObject()) return false;
  const QJsonValue error = document.object().value(QStringLiteral("error"));
  return error.isString() && error.toString() == u"invalid_auth";
}

QCoro::Task<void> SessionManager::invalidateSession() {
  AppState& state = AppState::instance();
  if (!state.authToken) co_return;
  state.authToken.reset();
  if (!onInvalidated_) co_return;
  // A copy: the callback may replace itself while it runs.
  const InvalidatedCallback callback = onInvalidated_;
  co_await callback();
}

}  // namespace quenvex::app
