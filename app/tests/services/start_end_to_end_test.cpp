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
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include "engine/app_library.h"
#include "engine/engine.h"
#include "fake_api_control.h"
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

  FakeApiControl fake_;
  QTemporaryDir assets_;
};

TEST_F(StartEndToEnd, FirstStartVerifiesTheDeviceThenAsksForSignIn) {
  auto library = engine::AppLibrary::load(engine::appLibraryPath());
  ASSERT_TRUE(library) << library.error().text();
  auto engine = std::make_unique<engine::Engine>(std::move(*library));
  auto window = std::make_unique<shell::MainWindow>(*engine);
  ASSERT_NE(window->centralWidget(), nullptr) << "the application did not start";
  window->show();

  ASSERT_TRUE(waitFor([&] { return shown(*window, "auth_page") != nullptr; }))
      << "no sign-in page; device verification shows: "
      << (shown(*window, "bad_connection_page") ? "no connection" : "its own view");
  EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/device-secret")), 1) << "one device secret, fetched directly";

  window.reset();
  engine.reset();
}

}  // namespace
}  // namespace quenvex::app::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}
