#pragma once
// Every REST request of the application (but the two sent directly over
// HTTPS) leaves as one "httpRequest" call on the host's VPN channel. The host
// answers with an envelope: the status in two big-endian bytes, then the body.
#include <chrono>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <utility>

#include "engine/standard_codec.h"

namespace quenvex::app {

struct ApiResponse {
  int statusCode = 0;
  QByteArray bodyBytes;
  bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
};

// The request did not reach the service or came back empty.
class ApiNetworkException : public std::exception {
 public:
  static constexpr const char* kMessage =
      "Network connection issue. Please check your connection and try again later.";
  // `detail`: "native API returned null", or the host's error as text.
  explicit ApiNetworkException(QString detail) : detail_(std::move(detail)) {}
  QString message() const { return QString::fromUtf8(kMessage); }
  const QString& detail() const { return detail_; }
  QString toString() const { return message(); }
  const char* what() const noexcept override { return kMessage; }

 private:
  QString detail_;
};

// The host's envelope was shorter than its two status bytes.
class ApiFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Header name and value, in the order given.
using ApiHeaders = QList<std::pair<QString, QString>>;

class HTTPClient {
 public:
  static constexpr std::chrono::milliseconds kRetryDelay{750};

  // The one instance every service uses.
  static const HTTPClient& shared();

  // GET, retried once after 750 ms on a transport failure.
  QCoro::Task<ApiResponse> get(QString path, ApiHeaders headers = {},
                               std::optional<QString> serverGroupsOverride = std::nullopt) const;
  // POST, never retried.
  QCoro::Task<ApiResponse> post(QString path, ApiHeaders headers = {}, QByteArray body = {}) const;
  // Any method, never retried.
  QCoro::Task<ApiResponse> request(QString method, QString path, ApiHeaders headers = {},
                                   QByteArray body = {}) const;
  // POST to the VPN credential path without headers, retried once.
  QCoro::Task<ApiResponse> retryablePost(QByteArray body) const;

  // A 401 "invalid_auth" answer ends the session in the background, but only
  // while the token the request carried ("Authorization: Bearer", or the
  // credential body's "auth_token") is still the session's; the caller sees
  // the answer either way.

  // The envelope's status and body; ApiFormatException when under 2 bytes.
  static ApiResponse decodeEnvelope(const engine::ByteList& envelope);
};

}  // namespace quenvex::app
