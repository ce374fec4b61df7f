#include "services/support_service.h"

#include <nlohmann/json.hpp>

#include "services/answer_members.h"
#include "services/app_state.h"

namespace quenvex::app {
namespace {

QString supportMessage(const QString& code) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"description_required", "Enter a description of the issue."},
      {"description_too_long", "Keep the description under 4,000 characters."},
      {"alternative_email_required", "Enter an alternative reply email address."},
      {"invalid_alternative_email", "Enter a valid alternative email address."},
      {"alternative_email_too_long", "The alternative email address is too long."},
      {"missing_auth", "Your session has expired. Please sign in again."},
      {"invalid_auth", "Your session has expired. Please sign in again."},
  };
  for (const auto& [server, sentence] : kTable) {
    if (code == QLatin1String(server)) return QString::fromUtf8(sentence);
  }
  return code;
}

}  // namespace

QString SupportService::messageFor(int status, const QByteArray& body) {
  const auto code = errorCodeOf(body);
  return code ? supportMessage(*code) : QStringLiteral("Request failed (%1).").arg(status);
}

QCoro::Task<void> SupportService::submitRequest(QString description, QString alternativeEmail) {
  const std::optional<QString>& token = AppState::instance().authToken;
  if (!token || token->isEmpty()) throw SupportServiceException(QString::fromLatin1(kSignInFirst));
  const ApiHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token},
                           {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  nlohmann::ordered_json body;
  body["description"] = description.toStdString();
  body["alternative_email"] = alternativeEmail.toStdString();
  const QByteArray bytes = QByteArray::fromStdString(body.dump());
  const ApiResponse response = co_await client_->post(QStringLiteral("/api/v1/support"), headers, bytes);
  if (!response.isSuccess()) throw SupportServiceException(messageFor(response.statusCode, response.bodyBytes));
}

}  // namespace quenvex::app
