#include "services/direct_https.h"

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "services/app_settings.h"
#include "services/clock.h"

namespace quenvex::app {
namespace {

std::shared_ptr<DirectHttps>& installedDefault() {
  static std::shared_ptr<DirectHttps> client;
  return client;
}

// Every manager made, so that the application's end can close them all.
std::vector<QPointer<QNetworkAccessManager>>& liveManagers() {
  static std::vector<QPointer<QNetworkAccessManager>> managers;
  return managers;
}

// System roots plus the extra file's; an unreadable file is reported as such
// rather than surfacing later as an unexplained certificate failure.
QSslConfiguration trustConfiguration(const QString& extraCaFile) {
  QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
  if (!extraCaFile.isEmpty()) {
    QFile file(extraCaFile);
    if (!file.open(QIODevice::ReadOnly)) {
      throw DirectHttpsException(
          QStringLiteral("cannot read the extra CA file %1: %2").arg(extraCaFile, file.errorString()));
    }
    const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (extra.isEmpty()) {
      throw DirectHttpsException(
          QStringLiteral("no PEM certificate in the extra CA file %1").arg(extraCaFile));
    }
    roots += extra;
  }
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates(roots);
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return config;
}

// Errors QNetworkReply raises for an HTTP status it did receive; with a status
// present these are answers, everything else is a failed request.
bool isStatusError(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::NoError ||
         (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QString overLimitMessage() {
  return QStringLiteral("answer body over %1 bytes").arg(DirectHttps::kBodyLimit);
}

// Why a reply was aborted by us rather than by the network.
struct AbortReason {
  bool timedOut = false;
  bool overLimit = false;
};

// Aborts as soon as the announced or received body passes the limit, so a
// huge or endless answer is never buffered whole.
void watchBodySize(QNetworkReply* reply, const std::shared_ptr<AbortReason>& reason) {
  auto check = [reply, reason] {
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool tooLong = (announced.isValid() && announced.toLongLong() > DirectHttps::kBodyLimit) ||
                         reply->bytesAvailable() > DirectHttps::kBodyLimit;
    if (tooLong && !reason->overLimit && reply->isRunning()) {
      reason->overLimit = true;
      reply->abort();
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

// Resumes the request once its reply finishes, or once the reply is deleted
// unfinished with its manager as the application goes down; a caller is never
// left waiting for a signal that will not come.
struct ReplyEnd {
  QNetworkReply* reply;
  QMetaObject::Connection finished;
  QMetaObject::Connection destroyed;

  bool await_ready() const noexcept { return reply->isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) {
    auto waiting = std::make_shared<std::coroutine_handle<>>(handle);
    auto resume = [waiting] {
      if (auto once = std::exchange(*waiting, {})) once.resume();
    };
    finished = QObject::connect(reply, &QNetworkReply::finished, resume);
    destroyed = QObject::connect(reply, &QObject::destroyed, resume);
  }
  void await_resume() {
    QObject::disconnect(finished);
    QObject::disconnect(destroyed);
  }
};

// Replies belong to their manager; this only lets go of one we are done with.
struct ReplyRelease {
  QPointer<QNetworkReply> reply;
  ~ReplyRelease() {
    if (reply) reply->deleteLater();
  }
};

class QtDirectHttps final : public DirectHttps {
 public:
  explicit QtDirectHttps(QString extraCaFile) : extraCaFile_(std::move(extraCaFile)) {}
  ~QtDirectHttps() override {
    if (manager_) manager_->deleteLater();
  }

  QCoro::Task<HttpsAnswer> get(QUrl url, std::chrono::milliseconds limit) override {
    QNetworkRequest request = prepare(std::move(url));
    co_return co_await finish(manager()->get(request), limit);
  }

  QCoro::Task<HttpsAnswer> post(QUrl url, HttpHeaders headers, QByteArray body,
                                std::chrono::milliseconds limit) override {
    QNetworkRequest request = prepare(std::move(url));
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    co_return co_await finish(manager()->post(request, body), limit);
  }

 private:
  QNetworkRequest prepare(QUrl url) const {
    QNetworkRequest request(url);
    request.setSslConfiguration(trustConfiguration(extraCaFile_));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
  }

  // Made on first use, on the thread that uses it, and again after
  // closeConnections(). Parented to the application so that it never
  // outlives the network stack (the shared client is a static); a client
  // that ends first lets it go early.
  QNetworkAccessManager* manager() {
    if (applicationClosing()) throw DirectHttpsException(QStringLiteral("the application is closing"));
    if (!manager_) {
      manager_ = new QNetworkAccessManager(QCoreApplication::instance());
      std::erase_if(liveManagers(), [](const QPointer<QNetworkAccessManager>& m) { return m.isNull(); });
      liveManagers().emplace_back(manager_);
    }
    return manager_;
  }

  static QCoro::Task<HttpsAnswer> finish(QNetworkReply* reply, std::chrono::milliseconds limit) {
    ReplyRelease release{reply};
    auto reason = std::make_shared<AbortReason>();
    watchBodySize(reply, reason);
    const auto timer = Clock::current().startTimer(limit, [guarded = QPointer(reply), reason] {
      reason->timedOut = true;
      if (guarded) guarded->abort();
    });
    ReplyEnd end{reply};  // named: g++ 12 destroys a braced temporary awaited in place twice
    co_await end;
    if (!release.reply) throw DirectHttpsException(QStringLiteral("the application is closing"));
    if (reason->timedOut)
      throw DirectHttpsException(QStringLiteral("timed out after %1 ms").arg(limit.count()));
    if (reason->overLimit) throw DirectHttpsException(overLimitMessage());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isStatusError(reply->error())) throw DirectHttpsException(reply->errorString());
    HttpsAnswer answer{status.toInt(), reply->readAll()};
    if (answer.body.size() > kBodyLimit) throw DirectHttpsException(overLimitMessage());
    co_return answer;
  }

  QString extraCaFile_;
  QPointer<QNetworkAccessManager> manager_;
};

}  // namespace

bool DirectHttps::applicationClosing() {
  return !QCoreApplication::instance() || QCoreApplication::closingDown();
}

void DirectHttps::closeConnections() {
  // The manager's own thread keeps the open connections; it ends with the
  // manager. Ended once the application object has gone, the TLS sockets
  // it closes then look for the application and Qt warns.
  for (QPointer<QNetworkAccessManager>& manager : std::exchange(liveManagers(), {})) delete manager.data();
}

std::shared_ptr<DirectHttps> DirectHttps::create(QString extraCaFile) {
  return std::make_shared<QtDirectHttps>(std::move(extraCaFile));
}

std::shared_ptr<DirectHttps> DirectHttps::defaultInstance() {
  auto& client = installedDefault();
  if (!client) client = create(AppSettings::current().extraCaFile);
  return client;
}

void DirectHttps::setDefaultInstance(std::shared_ptr<DirectHttps> client) {
  installedDefault() = std::move(client);
}

}  // namespace quenvex::app
