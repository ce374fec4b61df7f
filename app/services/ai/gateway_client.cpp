#include "services/ai/gateway_client.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "services/ai/ai_ca.h"

namespace quenvex::app {
namespace {

std::optional<QByteArray>& cachedAiCa() {
  static std::optional<QByteArray> bytes;
  return bytes;
}

}  // namespace

QByteArray loadAiCaCert() {
  if (!cachedAiCa()) cachedAiCa() = readAiCaAsset();
  return *cachedAiCa();
}

void forgetAiCaCert() { cachedAiCa().reset(); }

QString gatewayUrl(const QString& publicIpv4, const QString& path) {
  return QStringLiteral("https://%1:%2%3").arg(publicIpv4).arg(kGatewayPort).arg(path);
}

QCoro::Task<int> defaultDropletPost(QString url, QString token, QJsonObject body) {
  const QSslConfiguration trust = aiCaTrustConfiguration(loadAiCaCert());
  auto network = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request{QUrl(url)};
  request.setSslConfiguration(trust);
  // HTTP/1.1 keeps the header names as written; no redirect is followed.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader(QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  QNetworkReply* reply = network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  co_await reply;
  reply->readAll();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QString failure = reply->errorString();
  reply->abort();
  network.reset();
  if (!status.isValid()) throw std::runtime_error(failure.toStdString());
  co_return status.toInt();
}

}  // namespace quenvex::app
