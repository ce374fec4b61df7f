#pragma once
// Support requests from the help page; the server's validation codes become
// sentences.
#include <QCoroTask>
#include <QString>

#include "services/http_client.h"
#include "services/service_exception.h"

namespace quenvex::app {

class SupportServiceException : public ServiceException {
 public:
  explicit SupportServiceException(QString message)
      : ServiceException("SupportServiceException", std::move(message)) {}
};

class SupportService {
 public:
  static constexpr const char* kSignInFirst = "Please sign in first.";

  explicit SupportService(const HTTPClient& client = HTTPClient::shared()) : client_(&client) {}

  // The texts go as they are; the help page validated them.
  QCoro::Task<void> submitRequest(QString description, QString alternativeEmail);

  static QString messageFor(int status, const QByteArray& body);

 private:
  const HTTPClient* client_;
};

}  // namespace quenvex::app
