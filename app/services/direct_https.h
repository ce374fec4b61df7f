#pragma once
// The application's own HTTPS requests, outside the tunnel (server-directory
// mirrors, the device secret). The server is verified against the system's
// roots plus the extra CA file of the settings; nothing skips that check.
// Redirects are not followed. An answer body is read whole up to 4 MiB.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

namespace quenvex::app {

// The request did not produce an answer: TLS or transport failure, time-out,
// or a body over the limit. The text says which.
class DirectHttpsException : public std::runtime_error {
 public:
  explicit DirectHttpsException(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

// Any status the server sent, 4xx and 5xx included, with its body.
struct HttpsAnswer {
  int status = 0;
  QByteArray body;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

class DirectHttps {
 public:
  static constexpr qint64 kBodyLimit = 4 * 1024 * 1024;

  virtual ~DirectHttps() = default;
  // `limit` bounds the whole request on the application's Clock.
  virtual QCoro::Task<HttpsAnswer> get(QUrl url, std::chrono::milliseconds limit) = 0;
  virtual QCoro::Task<HttpsAnswer> post(QUrl url, HttpHeaders headers, QByteArray body,
                                        std::chrono::milliseconds limit) = 0;

  // QNetworkAccessManager with the settings' trust, unless a test installed another.
  static std::shared_ptr<DirectHttps> defaultInstance();
  static void setDefaultInstance(std::shared_ptr<DirectHttps> client);

  // A client of its own (own connection pool) trusting the system's roots
  // plus the PEM roots in `extraCaFile` (empty: none). The file is read for
  // every request; when it cannot be read, every request fails naming it.
  // Use on the main thread only.
  static std::shared_ptr<DirectHttps> create(QString extraCaFile);

  // Ends every client's open connections (and the thread that keeps them)
  // while the application object still exists; a later request opens anew.
  // Main thread only; the application calls it as it stops.
  static void closeConnections();

  // True once the application has begun to go down: requests made from then
  // on fail with "the application is closing", and one in flight ends so.
  static bool applicationClosing();
};

}  // namespace quenvex::app
