// Quitting the program end to end: the host's window and the real libApp.so
// against the testbed, as in the start's test, in a child run of this
// program, so that what it prints up to its very end (the application
// object's included) can be read.
#include <QLineEdit>
#include <QProcess>

#include "start_end_to_end_fixture.h"

namespace quenvex::app::test {
namespace {

const char* const kChildSetting = "QUENVEX_QUIT_CHILD";

// Run by the next case in a process of its own.
TEST_F(StartEndToEnd, ReachTheResetPasswordPageAndQuit) {
  if (!qEnvironmentVariableIsSet(kChildSetting)) GTEST_SKIP() << "the child of the case below";
  auto program = startProgram();
  ASSERT_TRUE(program);
  ASSERT_TRUE(waitFor([&] {
    if (QWidget* skip = shown(*program->window, "intro_skip")) QTest::mouseClick(skip, Qt::LeftButton);
    return shown(*program->window, "auth_page") != nullptr;
  })) << "no sign-in page";
  auto storage = securestore::SecureStorage::defaultInstance();
  const auto secret = engine::test::runTask(storage->read(QStringLiteral("device_secret_v2")));
  ASSERT_TRUE(secret.has_value()) << "the application kept no device secret";
  const QString email = QStringLiteral("quit-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch());
  postToApi(QStringLiteral("/api/v1/auth/register"), {{"email", email}, {"password", "correct horse 1"}}, *secret);
  postToApi(QStringLiteral("/api/v1/auth/verify-email"), {{"email", email}, {"code", fake_.lastCode(email)}}, *secret);

  // Forgot password: the code page, then the reset page.
  QTest::keyClicks(shown(*program->window, "auth_email_field_input"), email);
  QTest::mouseClick(shown(*program->window, "auth_forgot_password_link"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return requestsTo(QStringLiteral("/api/v1/auth/forgot-password")) == 1; }));
  QWidget* code = nullptr;
  ASSERT_TRUE(waitFor([&] { return (code = shown(*program->window, "email_verify_code")) != nullptr; }));
  QTest::keyClicks(code->findChild<QLineEdit*>(), fake_.lastCode(email));
  ASSERT_TRUE(waitFor([&] { return shown(*program->window, "reset_password_page") != nullptr; }))
      << "no reset page";
  program.reset();  // the window closes; the process then ends as the program's does
}

TEST_F(StartEndToEnd, QuittingFromTheResetPasswordPageEndsWithoutAWarning) {
  QProcess child;
  child.setProgram(QCoreApplication::applicationFilePath());
  child.setArguments({QStringLiteral("--gtest_filter=StartEndToEnd.ReachTheResetPasswordPageAndQuit")});
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildSetting), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start();
  ASSERT_TRUE(child.waitForFinished(120000)) << "the child run did not end";
  const QString printed = QString::fromUtf8(child.readAll());
  ASSERT_EQ(child.exitCode(), 0) << printed.toStdString();
  ASSERT_TRUE(printed.contains(QStringLiteral("[  PASSED  ] 1 test"))) << printed.toStdString();
  EXPECT_FALSE(printed.contains(QStringLiteral("invalid nullptr parameter"))) << printed.toStdString();
}

}  // namespace
}  // namespace quenvex::app::test
