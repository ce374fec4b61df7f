#pragma once
// The program started in this process as a person starts it: the host's
// window and loader with the real libApp.so, pointed at the testbed (the
// core, the test node, nginx and the fake REST API) through the settings'
// environment, which the library reads when it starts. Tests see the screens
// only through the window's widgets and their keys.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoroNetworkReply>

#include "engine/app_library.h"
#include "engine/engine.h"
#include "fake_api_control.h"
#include "qt_test_support.h"
#include "securestore/secure_storage.h"
#include "shell/main_window.h"

namespace quenvex::app::test {
inline namespace start_fixture {

const QString kDirectoryKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
const QString kNodeKey = QStringLiteral("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0");

// Runs the event loop until `done` holds or `limit` passes.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

class StartEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(assets_.isValid());
    if (startsTheFakeAfresh()) fake_.post(QStringLiteral("/reset"));
    const QString groups =
        QStringLiteral(R"([{"servers":[{"type":"cdn","server_addr":"%1","decoy_sni":"node.test","signing_key_hex":"%2"}]}])")
            .arg(textFromFile(fixtureFile(qEnvironmentVariable("QUENVEX_TEST_NODE_ADDR_FILE"))), kNodeKey);
    fake_.post(QStringLiteral("/write-assets"),
               {{"dir", assets_.path()}, {"key_hex", kDirectoryKey}, {"version", 1}, {"plaintext", groups}});
    const QString origin =
        QStringLiteral("https://127.0.0.1:%1").arg(numberFromFile(fixtureFile(qEnvironmentVariable("QUENVEX_NGINX_PORT_FILE"))));
    // What the application reads when the library starts.
    qputenv("QUENVEX_API_ORIGIN", origin.toUtf8());
    qputenv("QUENVEX_MIRRORS", (origin + "/mirror/a/cfg.enc," + origin + "/mirror/b/cfg.enc").toUtf8());
    qputenv("QUENVEX_DIRECTORY_KEY", kDirectoryKey.toUtf8());
    qputenv("QUENVEX_ASSETS_DIR", assets_.path().toUtf8());
    qputenv("QUENVEX_DIRECT_PROBE_URL", (origin + "/status/204").toUtf8());
  }

  // A case whose program starts are child runs of it keeps the fake's
  // accounts for them.
  virtual bool startsTheFakeAfresh() const { return true; }

  int requestsTo(const QString& path) const {
    int count = 0;
    for (const QJsonValue& entry : fake_.requestLog()) count += entry[u"path"].toString() == path ? 1 : 0;
    return count;
  }

  QWidget* shown(QWidget& window, const char* key) const {
    for (QWidget* widget : window.findChildren<QWidget*>(QString::fromLatin1(key))) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // The home screen's status line under the connect button, as assistive
  // tools read it.
  QString statusLine(QWidget& window) const {
    QWidget* status = shown(window, "home_status_text");
    return status ? status->accessibleName() : QString();
  }
  static void tap(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }

  // One start of the program's window and library; the window is shown.
  struct Start {
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<shell::MainWindow> window;
    ~Start() {
      window.reset();
      // Host calls the screens made up to their end (a status poll, an API
      // call through a slow tunnel, the browser proxy's stop) are answered
      // before the engine goes: a reply the host never delivers keeps its
      // waiter alive for good.
      EXPECT_TRUE(waitFor([&] { return engine->messenger().unansweredCalls() == 0; }, std::chrono::seconds(20)))
          << engine->messenger().unansweredCalls() << " host calls still unanswered";
      engine.reset();
    }
  };
  static std::unique_ptr<Start> startProgram() {
    auto library = engine::AppLibrary::load(engine::appLibraryPath());
    EXPECT_TRUE(library) << library.error().text();
    if (!library) return nullptr;
    auto start = std::make_unique<Start>();
    start->engine = std::make_unique<engine::Engine>(std::move(*library));
    start->window = std::make_unique<shell::MainWindow>(*start->engine);
    EXPECT_NE(start->window->centralWidget(), nullptr) << "the application did not start";
    start->window->show();
    return start;
  }

  // A POST straight to the fake REST API (plain HTTP, as nginx forwards it),
  // signed in when a session token is given.
  QJsonObject postToApi(const QString& path, const QJsonObject& body, const QString& deviceSecret,
                        const QString& sessionToken = {}) const {
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2")
                       .arg(numberFromFile(fixtureFile(qEnvironmentVariable("QUENVEX_FAKEAPI_DIR") + "/fakeapi.port")))
                       .arg(path));
    return engine::test::runTask([](QUrl url, QByteArray body, QByteArray secret,
                                    QByteArray token) -> QCoro::Task<QJsonObject> {
      QNetworkAccessManager network;
      QNetworkRequest request(url);
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
      request.setRawHeader("X-Device-Auth", secret);
      if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
      QNetworkReply* reply = network.post(request, body);
      co_await reply;
      const QByteArray answer = reply->readAll();
      EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
          << url.toString().toStdString() << ": " << answer.toStdString();
      reply->deleteLater();
      co_return QJsonDocument::fromJson(answer).object();
    }(url, QJsonDocument(body).toJson(QJsonDocument::Compact), deviceSecret.toUtf8(), sessionToken.toUtf8()));
  }

  FakeApiControl fake_;
  QTemporaryDir assets_;
};

}  // namespace start_fixture
}  // namespace quenvex::app::test
