// The home screen end to end, in one process: the host's window and loader
// with the real libApp.so, the core, the test node, nginx, the fake REST API
// and the testbed's scripted tunnel provider in its demo mode (connecting,
// then connected, moving figures; it moves no traffic). The ctest entry runs
// this under a throwaway keyring session and temporary XDG folders.
#include <QFile>

#include "start_end_to_end_fixture.h"

namespace quenvex::app::test {
namespace {

class HomeEndToEnd : public StartEndToEnd {
 protected:
  // For bench/memory: the whole program's memory on the connected home
  // screen with the Metrics tab shown, copied where the bench asks once a
  // few more figures have come in and been shown.
  void reportMemory(QWidget& window) const {
    const QString target = qEnvironmentVariable("QUENVEX_BENCH_MEMORY_REPORT");
    if (target.isEmpty()) return;
    // The speed cards' figures, which move with every poll of the provider.
    const auto figures = [&] {
      QString shownNow;
      for (const char* key : {"home_upload_card", "home_download_card"}) {
        if (QWidget* card = shown(window, key)) shownNow += card->accessibleDescription() + u'\n';
      }
      return shownNow;
    };
    QString last = figures();
    int changes = 0;
    EXPECT_TRUE(waitFor([&] {
      if (const QString now = figures(); now != last) {
        last = now;
        ++changes;
      }
      return changes >= 3;
    })) << "the figures stopped moving";
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (const char* source : {"/proc/self/status", "/proc/self/smaps_rollup"}) {
      QFile in(QString::fromLatin1(source));
      if (in.open(QIODevice::ReadOnly)) out.write(in.readAll());
    }
  }

  // A new device as the service knows it: its secret, signed in to `email`.
  QString anotherDeviceSignedIn(const QString& email, const QString& password) const {
    const QString secret = postToApi(QStringLiteral("/api/v1/device-secret"),
                                     {{"device_id", ""}, {"user_agent", "Quenvex/1.0 (other)"}}, {})[u"token"]
                               .toString();
    postToApi(QStringLiteral("/api/v1/auth/login"), {{"email", email}, {"password", password}}, secret);
    return secret;
  }
};

TEST_F(HomeEndToEnd, FullDeviceSlotsShowTheDialogThenAFreedSlotConnectsShowsFiguresAndDisconnects) {
  auto start = startProgram();
  ASSERT_TRUE(start);
  QWidget& window = *start->window;
  ASSERT_TRUE(waitFor([&] { return shown(window, "intro_skip") != nullptr; })) << "no introduction";
  tap(shown(window, "intro_skip"));
  ASSERT_TRUE(waitFor([&] { return shown(window, "auth_page") != nullptr; })) << "no sign-in page";

  auto storage = securestore::SecureStorage::defaultInstance();
  const auto secret = engine::test::runTask(storage->read(QStringLiteral("device_secret_v2")));
  ASSERT_TRUE(secret.has_value());
  const QString email = QStringLiteral("home-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch());
  const QString password = QStringLiteral("correct horse 1");
  postToApi(QStringLiteral("/api/v1/auth/register"), {{"email", email}, {"password", password}}, *secret);
  postToApi(QStringLiteral("/api/v1/auth/verify-email"), {{"email", email}, {"code", fake_.lastCode(email)}}, *secret);
  QTest::keyClicks(shown(window, "auth_email_field_input"), email);
  QTest::keyClicks(shown(window, "auth_password_field_input"), password);
  tap(shown(window, "auth_submit_button"));
  ASSERT_TRUE(waitFor([&] { return shown(window, "vpn_home_page") != nullptr; }));
  EXPECT_EQ(statusLine(window), QStringLiteral("SECURE YOUR CONNECTION"));

  // This device leaves the account's slots and two others take them.
  const QString token = postToApi(QStringLiteral("/api/v1/auth/login"), {{"email", email}, {"password", password}},
                                  *secret)[u"token"]
                            .toString();
  postToApi(QStringLiteral("/api/v1/devices/unlink"), {}, *secret, token);
  const QString second = anotherDeviceSignedIn(email, password);
  anotherDeviceSignedIn(email, password);

  tap(shown(window, "home_connect_button"));
  ASSERT_TRUE(waitFor([&] { return shown(window, "device_limit_dialog") != nullptr; }))
      << "no device-limit dialog; the status reads " << statusLine(window).toStdString();
  EXPECT_EQ(statusLine(window), QStringLiteral("SECURE YOUR CONNECTION"));
  tap(shown(window, "device_limit_close"));
  ASSERT_TRUE(waitFor([&] { return shown(window, "device_limit_dialog") == nullptr; }));

  // A slot freed on another device: the same button connects through the provider.
  postToApi(QStringLiteral("/api/v1/devices/unlink"), {}, second, token);
  tap(shown(window, "home_connect_button"));
  ASSERT_TRUE(waitFor([&] { return statusLine(window) == QStringLiteral("CONNECTION SECURED"); }))
      << "not connected; the status reads " << statusLine(window).toStdString();

  // The Metrics tab shows the provider's figures once they are polled.
  ASSERT_TRUE(waitFor([&] { return shown(window, "home_metrics_tab") != nullptr; }));
  tap(shown(window, "home_metrics_tab"));
  const auto download = [&] {
    QWidget* card = shown(window, "home_download_card");
    return card ? card->accessibleDescription() : QString();
  };
  EXPECT_TRUE(waitFor([&] { return !download().isEmpty() && !download().startsWith(u'0'); }))
      << "no download figure; the card reads \"" << download().toStdString() << '"';

  reportMemory(window);

  tap(shown(window, "home_connect_button"));
  EXPECT_TRUE(waitFor([&] { return statusLine(window) == QStringLiteral("SECURE YOUR CONNECTION"); }))
      << "not disconnected; the status reads " << statusLine(window).toStdString();
}

}  // namespace
}  // namespace quenvex::app::test
