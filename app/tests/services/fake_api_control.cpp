/*
 * Drives the fake REST API's control port from the test. The constructor reads the port from a
 * file the fixture wrote. post, get, lastCode and requestLog all go through exchange, which sends
 * one loopback HTTP request and blocks in runTask until the JSON answer is in. A non-200 status
 * fails the test through EXPECT, but the parsed object is still returned.
 */
#include "fake_api_control.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include "qt_test_support.h"
#include "testing/test_run.h"
#include <QCoroNetworkReply>

namespace quenvex::app::test {

// A missing or unreadable file gives an empty string. The text is trimmed so a trailing newline
// does not break toInt.
QString textFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

// toInt gives 0 for empty or non-numeric text, which the constructor's EXPECT_NE then reports.
int numberFromFile(const QString& path) { return textFromFile(path).toInt(); }

QString fixtureFile(const QString& configured) {
  return QString::fromStdString(quenvex_test::run_file(configured.toStdString()));
}

FakeApiControl::FakeApiControl()
    : port_(numberFromFile(fixtureFile(qEnvironmentVariable("QUENVEX_FAKEAPI_DIR") + QStringLiteral("/control.port")))) {
  EXPECT_NE(port_, 0) << "no control port: is the fake_api fixture running?";
}

QJsonObject FakeApiControl::exchange(const QByteArray& verb, const QString& path, const QByteArray& body) const {
  // The path is split at its first '?'. The part before it becomes the URL path and the rest is
  // set as the query, so the query is not encoded as part of the path.
  QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path.section(u'?', 0, 0)));
  if (path.contains(u'?')) url.setQuery(path.section(u'?', 1));
  const int port = port_;
  // The values are passed as arguments rather than captured, so they live in the coroutine frame
  // while it is suspended.
  return engine::test::runTask([](QUrl url, QByteArray verb, QByteArray body, int port) -> QCoro::Task<QJsonObject> {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
    co_await reply;
    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    EXPECT_EQ(status, 200) << verb.toStdString() << " " << url.toString().toStdString() << " on " << port << ": "
                           << answer.toStdString();
    // A body that is not a JSON object yields an empty object.
    co_return QJsonDocument::fromJson(answer).object();
  }(url, verb, body, port));
}

QJsonObject FakeApiControl::post(const QString& path, const QJsonObject& body) const {
  return exchange("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject FakeApiControl::get(const QString& path) const { return exchange("GET", path, {}); }

QString FakeApiControl::lastCode(const QString& email) const {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("email"), email);
  // The address goes in as a fully encoded query item, so it reaches the fake as one query value.
  return get(QStringLiteral("/last-code?") + query.toString(QUrl::FullyEncoded)).value(u"code").toString();
}

QJsonArray FakeApiControl::requestLog() const { return get(QStringLiteral("/log")).value(u"requests").toArray(); }

}  // namespace quenvex::app::test
