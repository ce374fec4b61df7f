// The program's start end to end, in one process: the host's window and
// loader with the real libApp.so, the core, the test node, nginx and the
// fake REST API, the Secret Service of a throwaway gnome-keyring (the ctest
// entry runs this under dbus-run-session) and temporary XDG folders. The
// application is pointed at the testbed through its settings' environment,
// read when the library starts; the test sees the screens only through the
// window's widgets and their keys.
#include "start_end_to_end_fixture.h"

namespace quenvex::app::test {
namespace {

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
  // The home page asks for a pending referral congratulation as it opens. Its
  // answer comes back before the program ends, so no host call is still in
  // flight (holding its reply) when the leak checker looks.
  EXPECT_TRUE(waitFor([&] { return requestsTo(QStringLiteral("/api/v1/referral/congrats")) >= 2; },
                      std::chrono::seconds(20)));
  waitFor([] { return false; }, std::chrono::seconds(2));
}

}  // namespace
}  // namespace quenvex::app::test
