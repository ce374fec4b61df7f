// The program's start end to end, in one process: the host's window and
// loader with the real libApp.so, the core, the test node, nginx and the
// fake REST API, the Secret Service of a throwaway gnome-keyring (the ctest
// entry runs this under dbus-run-session) and temporary XDG folders. The
// application is pointed at the testbed through its settings' environment,
// read when the library starts; the test sees the screens only through the
// window's widgets and their keys.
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
namespace {

const QString kDirectoryKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
const QString kNodeKey = QStringLiteral("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0");

// Runs the event loop until `done` holds or `limit` passes.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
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
    fake_.post(QStringLiteral("/reset"));
    const QString groups =
        QStringLiteral(R"([{"servers":[{"type":"cdn","server_addr":"%1","decoy_sni":"node.test","signing_key_hex":"%2"}]}])")
            .arg(textFromFile(qEnvironmentVariable("QUENVEX_TEST_NODE_ADDR_FILE")), kNodeKey);
    fake_.post(QStringLiteral("/write-assets"),
               {{"dir", assets_.path()}, {"key_hex", kDirectoryKey}, {"version", 1}, {"plaintext", groups}});
    const QString origin =
        QStringLiteral("https://127.0.0.1:%1").arg(numberFromFile(qEnvironmentVariable("QUENVEX_NGINX_PORT_FILE")));
    // What the application reads when the library starts.
    qputenv("QUENVEX_API_ORIGIN", origin.toUtf8());
    qputenv("QUENVEX_MIRRORS", (origin + "/mirror/a/cfg.enc," + origin + "/mirror/b/cfg.enc").toUtf8());
    qputenv("QUENVEX_DIRECTORY_KEY", kDirectoryKey.toUtf8());
    qputenv("QUENVEX_ASSETS_DIR", assets_.path().toUtf8());
    qputenv("QUENVEX_DIRECT_PROBE_URL", (origin + "/status/204").toUtf8());
  }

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

  // One start of the program's window and library; the window is shown.
  struct Start {
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<shell::MainWindow> window;
    ~Start() {
      window.reset();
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

  // A POST straight to the fake REST API (plain HTTP, as nginx forwards it).
  QJsonObject postToApi(const QString& path, const QJsonObject& body, const QString& deviceSecret) const {
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2")
                       .arg(numberFromFile(qEnvironmentVariable("QUENVEX_FAKEAPI_DIR") + "/fakeapi.port"))
                       .arg(path));
    return engine::test::runTask([](QUrl url, QByteArray body, QByteArray secret) -> QCoro::Task<QJsonObject> {
      QNetworkAccessManager network;
      QNetworkRequest request(url);
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
      request.setRawHeader("X-Device-Auth", secret);
      QNetworkReply* reply = network.post(request, body);
      co_await reply;
      const QByteArray answer = reply->readAll();
      EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
          << url.toString().toStdString() << ": " << answer.toStdString();
      reply->deleteLater();
      co_return QJsonDocument::fromJson(answer).object();
    }(url, QJsonDocument(body).toJson(QJsonDocument::Compact), deviceSecret.toUtf8()));
  }

  FakeApiControl fake_;
  QTemporaryDir assets_;
};

TEST_F(StartEndToEnd, FirstStartSkipsTheIntroSignsInAndTheNextStartGoesHome) {
  // First start of this version: the introduction, left with Skip.
  auto first = startProgram();
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitFor([&] { return shown(*first->window, "intro_skip") != nullptr; })) << "no introduction";
  QTest::mouseClick(shown(*first->window, "intro_skip"), Qt::LeftButton);

  // Device verification fetches a secret (none is stored) and asks for sign-in.
  ASSERT_TRUE(waitFor([&] { return shown(*first->window, "auth_page") != nullptr; }))
      << "no sign-in page; device verification shows: "
      << (shown(*first->window, "bad_connection_page") ? "no connection" : "its own view");
  EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/device-secret")), 1) << "one device secret, fetched directly";

  // An account made for this device's secret, then signed in through the fields.
  auto storage = securestore::SecureStorage::defaultInstance();
  const auto secret = engine::test::runTask(storage->read(QStringLiteral("device_secret_v2")));
  ASSERT_TRUE(secret.has_value()) << "the application kept no device secret";
  const QString email = QStringLiteral("start-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch());
  const QString password = QStringLiteral("correct horse 1");
  postToApi(QStringLiteral("/api/v1/auth/register"), {{"email", email}, {"password", password}}, *secret);
  postToApi(QStringLiteral("/api/v1/auth/verify-email"), {{"email", email}, {"code", fake_.lastCode(email)}}, *secret);

  QTest::keyClicks(shown(*first->window, "auth_email_field_input"), QStringLiteral("  ") + email + QStringLiteral(" "));
  QTest::keyClicks(shown(*first->window, "auth_password_field_input"), password);
  QTest::mouseClick(shown(*first->window, "auth_submit_button"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return shown(*first->window, "vpn_home_page") != nullptr; }))
      << "no home page after sign-in; the sign-in page says: "
      << (shown(*first->window, "auth_error") ? "an error" : "nothing");
  EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/auth/login")), 1);
  // The forced configuration refresh runs unawaited beside the home page.
  const auto configRequests = [&] { return requestsTo(QStringLiteral("/api/v1/user/dynamic-config")); };
  EXPECT_TRUE(waitFor([&] { return configRequests() >= 1; }, std::chrono::seconds(20)))
      << "no configuration refresh after sign-in";
  // Its answer comes back through the host before the window goes; a refresh
  // still in flight would be joined, not repeated, by the next start in this
  // same process (the library stays loaded).
  waitFor([] { return false; }, std::chrono::seconds(2));
  first.reset();

  // Second start: no introduction, the stored secret and session, the API
  // answering through the node: home, without a second device secret.
  auto second = startProgram();
  ASSERT_TRUE(second);
  ASSERT_TRUE(waitFor([&] { return shown(*second->window, "vpn_home_page") != nullptr; }))
      << "no home page; the window shows: "
      << (shown(*second->window, "intro_page")
              ? "the introduction"
              : shown(*second->window, "bad_connection_page")
                    ? "no connection"
                    : (shown(*second->window, "auth_page") ? "sign-in" : "device verification"));
  EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/device-secret")), 1);
  EXPECT_TRUE(waitFor([&] { return configRequests() >= 2; }, std::chrono::seconds(20)))
      << "no configuration refresh after restoring the session";
}

}  // namespace
}  // namespace quenvex::app::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  quenvex::engine::test::settleBeforeExit();
  return result;
}
